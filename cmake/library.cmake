# libquv: the core as a library for other programs, static (libquv.a, the
# same archive the program links) and shared (libquv.so.1). The C API of
# include/quv.h is its whole interface: the shared library exports the quv_*
# calls alone, as src/core/libquv.map says and src/core/libquv.symbols lists.
include(GNUInstallDirs)

# QUV_LIBRARY_VERSION comes from project(VERSION), by cmake/version.cmake.
set(QUV_LIBRARY_SOVERSION 1)

# Hidden by default, so that only what quv.h marks QUV_API is seen; position
# independent, so that libquv.a links into shared objects too.
set_target_properties(quv_core PROPERTIES
  OUTPUT_NAME quv
  EXPORT_NAME quv_static
  POSITION_INDEPENDENT_CODE ON
  CXX_VISIBILITY_PRESET hidden
  VISIBILITY_INLINES_HIDDEN ON)

target_include_directories(quv_core INTERFACE $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)

# The archive is C++ inside: a C program that links it installed needs the
# C++ run-time library too (quv.pc says so in Libs.private).
target_link_libraries(quv_core INTERFACE $<INSTALL_INTERFACE:stdc++>)

# Linked from the archive's own objects, after every level's kernels are
# added to it: they are position independent and hidden by default
# already, so compiling the sources a second time would only repeat work.
if(NOT WIN32 AND NOT QUV_FUZZ)
  add_library(quv_shared SHARED $<TARGET_OBJECTS:quv_core>)
  target_include_directories(quv_shared PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  set_target_properties(quv_shared PROPERTIES
    OUTPUT_NAME quv
    EXPORT_NAME quv
    VERSION ${QUV_LIBRARY_VERSION}
    SOVERSION ${QUV_LIBRARY_SOVERSION}
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON
    LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/core/libquv.map)
  target_link_options(quv_shared PRIVATE
    -Wl,--version-script=${PROJECT_SOURCE_DIR}/src/core/libquv.map -Wl,--no-undefined)
endif()
