# The Debian packages `cpack -G DEB` makes, one per install component:
#   quv          the program (component runtime), statically linked;
#   libquv1      the shared library (lib), with its symbols file;
#   libquv-dev   what building against it needs (dev).
# Each also gets what only a package carries (component <name>_deb): its
# copyright and changelog under /usr/share/doc/<package>/, and its lintian
# overrides. They are made from a build configured for /usr, so that libquv
# lies in the multiarch directory; cpack-config.cmake
# refuses any other.

# The Debian revision, the packaging's own version: that of the newest entry
# of packaging/deb/changelog. If that entry is for another version of quv,
# there is none, and cpack-config.cmake says so when the packages are made.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/packaging/deb/changelog)
file(STRINGS ${PROJECT_SOURCE_DIR}/packaging/deb/changelog changelog_top LIMIT_COUNT 1)
string(REPLACE "." "\\." version_pattern ${PROJECT_VERSION})
set(CPACK_DEBIAN_PACKAGE_RELEASE "")
if(changelog_top MATCHES "^quv \\(${version_pattern}-([0-9]+)\\) ")
  set(CPACK_DEBIAN_PACKAGE_RELEASE ${CMAKE_MATCH_1})
endif()
set(quv_deb_version ${PROJECT_VERSION}-${CPACK_DEBIAN_PACKAGE_RELEASE})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEB_COMPONENT_INSTALL ON)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_QUV_INSTALL_PREFIX "${CMAKE_INSTALL_PREFIX}")

# quv_deb_package(PACKAGE GROUP COMPONENT): PACKAGE holds COMPONENT and its
# package-only files; cpack names packages by GROUP.
set(CPACK_COMPONENTS_ALL "")
function(quv_deb_package package group component)
  set(extra ${component}_deb)
  set(docdir ${CMAKE_INSTALL_DATADIR}/doc/${package})
  install(FILES ${CMAKE_BINARY_DIR}/changelog.Debian.gz DESTINATION ${docdir}
          COMPONENT ${extra} EXCLUDE_FROM_ALL)
  # The program's copyright is in every install already (install.cmake).
  if(NOT docdir STREQUAL CMAKE_INSTALL_DOCDIR)
    install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${docdir} COMPONENT ${extra} EXCLUDE_FROM_ALL)
  endif()
  if(EXISTS ${PROJECT_SOURCE_DIR}/packaging/deb/${package}.lintian-overrides)
    install(FILES packaging/deb/${package}.lintian-overrides
            DESTINATION ${CMAKE_INSTALL_DATADIR}/lintian/overrides RENAME ${package}
            COMPONENT ${extra} EXCLUDE_FROM_ALL)
  endif()
  string(TOUPPER ${component} upper)
  string(TOUPPER ${extra} upper_extra)
  set(CPACK_COMPONENT_${upper}_GROUP ${group} PARENT_SCOPE)
  set(CPACK_COMPONENT_${upper_extra}_GROUP ${group} PARENT_SCOPE)
  string(TOUPPER ${group} upper_group)
  set(CPACK_DEBIAN_${upper_group}_PACKAGE_NAME ${package} PARENT_SCOPE)
  if(NOT package STREQUAL CPACK_PACKAGE_NAME)
    set(CPACK_DEBIAN_${upper_group}_PACKAGE_SOURCE ${CPACK_PACKAGE_NAME} PARENT_SCOPE)
  endif()
  set(CPACK_COMPONENTS_ALL ${CPACK_COMPONENTS_ALL} ${component} ${extra} PARENT_SCOPE)
endfunction()

# cpack has no setting for Multi-Arch; the field rides on the line of the
# section, which cpack writes as given.
set(multiarch_same "")
if(CMAKE_LIBRARY_ARCHITECTURE AND CMAKE_INSTALL_LIBDIR STREQUAL "lib/${CMAKE_LIBRARY_ARCHITECTURE}")
  set(multiarch_same "\nMulti-Arch: same")
endif()

# The program. Music score tools are filed under sound. A static quv needs
# nothing at run time; the completion works only where bash-completion is
# installed, but quv works without it. Its command line is the same on every
# architecture, so any one satisfies a dependency on it.
quv_deb_package(quv program runtime)
set(CPACK_DEBIAN_PROGRAM_PACKAGE_SECTION "sound\nMulti-Arch: foreign")
if(NOT QUV_STATIC)
  set(CPACK_DEBIAN_PROGRAM_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
set(CPACK_DEBIAN_PROGRAM_DESCRIPTION
  "converter between MDT music scores and their compact MDC form\n"
  "quv converts a music score between MDT, a plain-text letter notation, and\n"
  "MDC, its compact form in which every note is one byte. Old DOS-era files\n"
  "keep their CR LF line ends, Ctrl-Z marks and Shift-JIS comments byte for\n"
  "byte, and an existing file is never replaced without asking.")

set(about_libquv
  "libquv converts a music score between MDT, a plain-text letter notation,\n"
  "and MDC, its compact form in which every note is one byte, with the same\n"
  "bytes as the quv program. Its C API converts a whole buffer in one call,\n"
  "or a stream that the caller feeds and drains in pieces of any size.\n"
  "\n")

if(TARGET quv_shared)
  set(library_package libquv${QUV_LIBRARY_SOVERSION})
  quv_deb_package(${library_package} library lib)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_SECTION "libs${multiarch_same}")
  set(CPACK_DEBIAN_LIBRARY_DESCRIPTION
    "MDT and MDC music score conversion library\n" ${about_libquv}
    "This package holds the shared library.")
  # Its Depends come from dpkg-shlibdeps at packaging time (cpack-config.cmake).
  file(GENERATE OUTPUT ${CMAKE_BINARY_DIR}/cpack-library.cmake
    CONTENT "set(QUV_SHARED_LIBRARY \"$<TARGET_FILE:quv_shared>\")\n")
  set(CPACK_QUV_LIBRARY_PATHS ${CMAKE_BINARY_DIR}/cpack-library.cmake)

  # What a library package tells dpkg: the symbols each version brought
  # (for the Depends of programs built against it), the shlibs fallback, and
  # the trigger that reruns ldconfig once per dpkg run.
  set(control ${CMAKE_BINARY_DIR}/deb-control/${library_package})
  configure_file(packaging/deb/${library_package}.symbols ${control}/symbols COPYONLY)
  file(WRITE ${control}/shlibs
    "libquv ${QUV_LIBRARY_SOVERSION} ${library_package} (>= ${PROJECT_VERSION})\n")
  file(WRITE ${control}/triggers "activate-noawait ldconfig\n")
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_EXTRA ${control}/symbols ${control}/shlibs ${control}/triggers)
  set(CPACK_DEBIAN_LIBRARY_PACKAGE_CONTROL_STRICT_PERMISSION ON)

  quv_deb_package(libquv-dev development dev)
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_SECTION "libdevel${multiarch_same}")
  set(CPACK_DEBIAN_DEVELOPMENT_PACKAGE_DEPENDS "${library_package} (= ${quv_deb_version})")
  set(CPACK_DEBIAN_DEVELOPMENT_DESCRIPTION
    "MDT and MDC music score conversion library - development files\n" ${about_libquv}
    "This package holds the headers quv.h (C) and quv.hpp (C++17), the static\n"
    "library, and the files with which pkg-config and CMake's find_package(quv)\n"
    "build against libquv.")
endif()

foreach(group PROGRAM LIBRARY DEVELOPMENT)
  if(DEFINED CPACK_DEBIAN_${group}_DESCRIPTION)
    string(JOIN "" CPACK_DEBIAN_${group}_DESCRIPTION ${CPACK_DEBIAN_${group}_DESCRIPTION})
  endif()
endforeach()
set(CPACK_GENERATOR DEB)
include(CPack)
