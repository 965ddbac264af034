# Where `cmake --install` puts quv, and the Debian package `cpack -G DEB`
# makes of the same files.
include(GNUInstallDirs)

install(TARGETS quv RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES docs/quv.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES completion/quv.bash
        DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions
        RENAME quv)

set(CPACK_PACKAGE_NAME quv)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "quv developers")
set(CPACK_PACKAGE_CONTACT "quv developers <quv@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "converter between MDT music scores and their compact MDC form")
set(CPACK_PACKAGE_DESCRIPTION
    "quv converts a music score between MDT, a plain-text letter notation, and MDC, its compact form in which every note is one byte. Old DOS-era files keep their CR LF line ends, Ctrl-Z marks and Shift-JIS comments byte for byte.")
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "quv developers <quv@localhost>")
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# A static quv needs nothing at run time.
if(NOT QUV_STATIC)
  set(CPACK_DEBIAN_PACKAGE_DEPENDS "libc6, libgcc-s1, libstdc++6")
endif()
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_STRIP_FILES ON)
include(CPack)
