# Read by cpack for each package it makes.

# cpack announces "CPACK_DEBIAN_PACKAGE_DEPENDS not set" for every package
# without dependencies; a static quv has none by design, so that one line
# would only teach readers to skip cpack's output.
function(message mode)
  if(mode STREQUAL "STATUS" AND "${ARGV1}" MATCHES "^CPACK_DEBIAN_PACKAGE_DEPENDS not set")
    return()
  endif()
  _message(${ARGV})
endfunction()
