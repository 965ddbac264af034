# libquv: the core as a library for other programs, static (libquv.a, the
# same archive the program links) and shared (libquv.so.1). The C API of
# include/quv.h is its whole interface: the shared library exports the quv_*
# calls alone, as src/core/libquv.map says and src/core/libquv.symbols lists.
include(GNUInstallDirs)

set(QUV_LIBRARY_VERSION 1.20.0)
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

# A C library, as those that others embed are: it needs libc alone. It
# allocates with malloc and constructs in place, and is built without
# exceptions or RTTI, so that nothing in it calls into the C++ run-time.
set(QUV_NO_CXX_RUNTIME -fno-exceptions -fno-rtti)
target_compile_options(quv_core PRIVATE ${QUV_NO_CXX_RUNTIME})

# The archive's users, the program among them, see QUV_API as nothing: on
# Windows it would otherwise say dllimport.
target_compile_definitions(quv_core PUBLIC QUV_STATIC)

# Built from the same sources as the archive, after every level's kernels
# are added to it: libquv.so.1, or on Windows libquv-1.dll with its import
# library libquv.dll.a.
if(NOT QUV_FUZZ)
  get_target_property(quv_core_sources quv_core SOURCES)
  add_library(quv_shared SHARED ${quv_core_sources})
  target_include_directories(quv_shared PUBLIC
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/src>
    $<BUILD_INTERFACE:${PROJECT_SOURCE_DIR}/include>
    $<INSTALL_INTERFACE:${CMAKE_INSTALL_INCLUDEDIR}>)
  target_compile_options(quv_shared PRIVATE ${QUV_NO_CXX_RUNTIME})
  # Linked by the C driver, which names neither libstdc++ nor libgcc_s.
  enable_language(C)
  set_target_properties(quv_shared PROPERTIES
    LINKER_LANGUAGE C
    OUTPUT_NAME quv
    EXPORT_NAME quv
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(WIN32)
    target_compile_definitions(quv_shared PRIVATE QUV_SHARED_BUILD)
    set_target_properties(quv_shared PROPERTIES RUNTIME_OUTPUT_NAME quv-${QUV_LIBRARY_SOVERSION})
    # libgcc inside, as quv.exe has it: no DLL of the compiler's to ship.
    target_link_options(quv_shared PRIVATE -static-libgcc -Wl,--no-undefined)
  else()
    set_target_properties(quv_shared PROPERTIES
      VERSION ${QUV_LIBRARY_VERSION}
      SOVERSION ${QUV_LIBRARY_SOVERSION}
      LINK_DEPENDS ${PROJECT_SOURCE_DIR}/src/core/libquv.map)
    target_link_options(quv_shared PRIVATE
      -Wl,--version-script=${PROJECT_SOURCE_DIR}/src/core/libquv.map -Wl,--no-undefined)
  endif()
endif()
