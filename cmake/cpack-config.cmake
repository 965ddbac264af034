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

if(CPACK_GENERATOR STREQUAL "DEB")
  # The packages install into /usr; a build for another prefix would put
  # libquv outside the multiarch directory.
  if(NOT CPACK_QUV_INSTALL_PREFIX STREQUAL CPACK_PACKAGING_INSTALL_PREFIX)
    message(FATAL_ERROR "The Debian packages are made from a build for "
      "${CPACK_PACKAGING_INSTALL_PREFIX}, and this one is for ${CPACK_QUV_INSTALL_PREFIX}: "
      "configure one with -DCMAKE_INSTALL_PREFIX=${CPACK_PACKAGING_INSTALL_PREFIX}.")
  endif()
  if(NOT CPACK_DEBIAN_PACKAGE_RELEASE)
    message(FATAL_ERROR "The newest entry of packaging/deb/changelog is not for quv "
      "${CPACK_PACKAGE_VERSION}: add one for ${CPACK_PACKAGE_VERSION}-1.")
  endif()
  # cpack would put this one summary first in every package's description;
  # each package's description starts with its own.
  unset(CPACK_PACKAGE_DESCRIPTION_SUMMARY)

  # libquv1's Depends, as dpkg-shlibdeps finds them. (cpack's own
  # CPACK_DEBIAN_PACKAGE_SHLIBDEPS would also add maintainer scripts that
  # call ldconfig, where a Debian library uses the ldconfig trigger.)
  if(CPACK_QUV_LIBRARY_PATHS)
    include(${CPACK_QUV_LIBRARY_PATHS})
    find_program(QUV_DPKG_SHLIBDEPS dpkg-shlibdeps)
    if(NOT QUV_DPKG_SHLIBDEPS)
      message(FATAL_ERROR "The Debian packages need dpkg-shlibdeps: apt install dpkg-dev")
    endif()
    # It reads debian/control from where it runs, though it needs nothing in it.
    set(shlibdeps_dir ${CPACK_PACKAGE_DIRECTORY}/_CPack_Packages/shlibdeps)
    file(WRITE ${shlibdeps_dir}/debian/control "")
    execute_process(COMMAND ${QUV_DPKG_SHLIBDEPS} -O ${QUV_SHARED_LIBRARY}
      WORKING_DIRECTORY ${shlibdeps_dir}
      RESULT_VARIABLE shlibdeps_status OUTPUT_VARIABLE shlibdeps_output ERROR_VARIABLE shlibdeps_errors
      OUTPUT_STRIP_TRAILING_WHITESPACE)
    if(NOT shlibdeps_status EQUAL 0 OR NOT shlibdeps_output MATCHES "^shlibs:Depends=(.+)$")
      message(FATAL_ERROR "dpkg-shlibdeps failed on ${QUV_SHARED_LIBRARY}:\n${shlibdeps_errors}")
    endif()
    set(CPACK_DEBIAN_LIBRARY_PACKAGE_DEPENDS "${CMAKE_MATCH_1}")
  endif()
endif()
