# The Windows release archive (`cpack -G ZIP` in the mingw build): quv.exe,
# the licence, a short README and the manual as plain text, all with CR LF
# line ends so that Notepad shows them as they are meant.
configure_file(packaging/windows/README.txt ${CMAKE_BINARY_DIR}/README.txt @ONLY NEWLINE_STYLE CRLF)
configure_file(LICENSE ${CMAKE_BINARY_DIR}/LICENSE.txt @ONLY NEWLINE_STYLE CRLF)

# The manual page, formatted as a terminal would show it, minus the bold and
# underlining; rendered at build time so that it follows docs/quv.1.
find_program(QUV_GROFF groff REQUIRED)
add_custom_command(OUTPUT ${CMAKE_BINARY_DIR}/MANUAL.txt
  COMMAND ${CMAKE_COMMAND} -DGROFF=${QUV_GROFF} -DPAGE=${PROJECT_SOURCE_DIR}/docs/quv.1
          -DOUT=${CMAKE_BINARY_DIR}/MANUAL.txt -P ${PROJECT_SOURCE_DIR}/cmake/render-manual.cmake
  DEPENDS docs/quv.1 cmake/render-manual.cmake VERBATIM)
add_custom_target(quv_manual_text ALL DEPENDS ${CMAKE_BINARY_DIR}/MANUAL.txt)

install(TARGETS quv RUNTIME DESTINATION .)
install(FILES ${CMAKE_BINARY_DIR}/README.txt ${CMAKE_BINARY_DIR}/LICENSE.txt
              ${CMAKE_BINARY_DIR}/MANUAL.txt DESTINATION .)

set(CPACK_GENERATOR ZIP)
set(CPACK_PACKAGE_FILE_NAME quv-${PROJECT_VERSION}-win64)
