# Where `cmake --install` puts quv, and the packages cpack makes of the same
# files: a Debian package on Linux (`cpack -G DEB`), a zip for Windows.
include(GNUInstallDirs)

set(CPACK_PACKAGE_NAME quv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "The quv developers")
set(CPACK_PACKAGE_CONTACT "The quv developers <quv-devel@example.org>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter between MDT music scores and their compact MDC form")
set(CPACK_STRIP_FILES ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/cmake/cpack-config.cmake)

if(WIN32)
  include(cmake/install-windows.cmake)
  include(CPack)
  return()
endif()

install(TARGETS quv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT runtime)
install(FILES completion/quv.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME quv COMPONENT runtime)

if(TARGET quv_shared)
  include(cmake/install-library.cmake)
endif()

# Manual pages and changelogs go in compressed, as gzip -9n makes them: no
# name or time in the header, so the same page gives the same bytes.
function(quv_gzip source output)
  add_custom_command(OUTPUT ${output}
    COMMAND sh -c "gzip -9n -c \"$1\" >\"$2\"" sh ${source} ${output}
    DEPENDS ${source} VERBATIM)
endfunction()
quv_gzip(${PROJECT_SOURCE_DIR}/docs/quv.1 ${CMAKE_BINARY_DIR}/quv.1.gz)
quv_gzip(${PROJECT_SOURCE_DIR}/packaging/deb/changelog ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
add_custom_target(quv_compressed_docs ALL
  DEPENDS ${CMAKE_BINARY_DIR}/quv.1.gz ${CMAKE_BINARY_DIR}/changelog.Debian.gz)
install(FILES ${CMAKE_BINARY_DIR}/quv.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1 COMPONENT runtime)

# The licence travels with every install, in the form Debian reads
# (machine-readable copyright format), made from LICENSE so the two agree.
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/LICENSE)
file(STRINGS ${PROJECT_SOURCE_DIR}/LICENSE license_lines)
list(POP_FRONT license_lines license_title)  # "MIT License"
set(copyright "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/\n")
string(APPEND copyright "Upstream-Name: quv\n\nFiles: *\n")
set(license_body "")
foreach(line IN LISTS license_lines)
  if(line MATCHES "^Copyright \\(c\\) (.*)$")
    string(APPEND copyright "Copyright: ${CMAKE_MATCH_1}\n")
  elseif(line STREQUAL "")
    string(APPEND license_body " .\n")
  else()
    string(APPEND license_body " ${line}\n")
  endif()
endforeach()
# Debian's name for this MIT licence is Expat; the body is LICENSE's, past its
# copyright line.
string(REGEX REPLACE "^( \\.\n)+" "" license_body "${license_body}")
string(APPEND copyright "License: Expat\n${license_body}")
file(WRITE ${CMAKE_BINARY_DIR}/copyright "${copyright}")
install(FILES ${CMAKE_BINARY_DIR}/copyright DESTINATION ${CMAKE_INSTALL_DOCDIR} COMPONENT runtime)

include(cmake/deb-packages.cmake)
