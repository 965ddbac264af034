# What `cmake --install` puts in place of libquv, by component: `lib` the
# shared library a program runs with, `dev` what building against it needs
# (the header, the archive, the link name, pkg-config's quv.pc and the CMake
# package for find_package(quv)).
set(quv_cmake_dir ${CMAKE_INSTALL_LIBDIR}/cmake/quv)

install(TARGETS quv_shared EXPORT quvTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT lib NAMELINK_COMPONENT dev)
install(TARGETS quv_core EXPORT quvTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT dev)
install(FILES include/quv.h include/quv.hpp DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT dev)

# quv.pc finds its prefix from where it lies (${pcfiledir}), so that an
# install moved elsewhere, or made with `cmake --install --prefix`, or staged
# under DESTDIR, still names its own files.
file(RELATIVE_PATH quv_pc_up ${CMAKE_INSTALL_FULL_LIBDIR}/pkgconfig ${CMAKE_INSTALL_PREFIX})
string(REGEX REPLACE "/$" "" quv_pc_up "${quv_pc_up}")
set(quv_pc_prefix "\${pcfiledir}/${quv_pc_up}")
foreach(kind libdir includedir)
  string(TOUPPER ${kind} upper)
  if(IS_ABSOLUTE "${CMAKE_INSTALL_${upper}}")
    set(quv_pc_${kind} "${CMAKE_INSTALL_${upper}}")
  else()
    set(quv_pc_${kind} "\${prefix}/${CMAKE_INSTALL_${upper}}")
  endif()
endforeach()
configure_file(cmake/quv.pc.in ${CMAKE_BINARY_DIR}/quv.pc @ONLY)
install(FILES ${CMAKE_BINARY_DIR}/quv.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT dev)

include(CMakePackageConfigHelpers)
configure_package_config_file(cmake/quvConfig.cmake.in ${CMAKE_BINARY_DIR}/quvConfig.cmake
  INSTALL_DESTINATION ${quv_cmake_dir})
write_basic_package_version_file(${CMAKE_BINARY_DIR}/quvConfigVersion.cmake
  VERSION ${QUV_LIBRARY_VERSION} COMPATIBILITY SameMajorVersion)
install(FILES ${CMAKE_BINARY_DIR}/quvConfig.cmake ${CMAKE_BINARY_DIR}/quvConfigVersion.cmake
  DESTINATION ${quv_cmake_dir} COMPONENT dev)
install(EXPORT quvTargets NAMESPACE quv:: DESTINATION ${quv_cmake_dir} COMPONENT dev)
