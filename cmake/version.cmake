# The version is written once, in project(VERSION) of CMakeLists.txt. The
# program's banner takes it from a configured header; what is read without
# CMake (the installed quv.h, the npm manifest, the manual's title line) is
# checked here, so that a new version that misses one of them stops the
# configure and names the file.
if(PROJECT_VERSION_PATCH STREQUAL "")
  set(quv_version_patch 0)
else()
  set(quv_version_patch ${PROJECT_VERSION_PATCH})
endif()
# The library's version has three numbers: 1.20 is 1.20.0.
set(QUV_LIBRARY_VERSION ${PROJECT_VERSION_MAJOR}.${PROJECT_VERSION_MINOR}.${quv_version_patch})

configure_file(${PROJECT_SOURCE_DIR}/src/app/version.h.in ${PROJECT_BINARY_DIR}/generated/app/version.h @ONLY)

function(quv_expect_version file what found wanted)
  if(NOT found STREQUAL wanted)
    message(FATAL_ERROR "${file}: ${what} is '${found}', but project(VERSION) in CMakeLists.txt "
      "makes it '${wanted}'")
  endif()
endfunction()

foreach(part MAJOR MINOR PATCH STRING)
  file(STRINGS ${PROJECT_SOURCE_DIR}/include/quv.h line REGEX "^#define QUV_VERSION_${part} ")
  string(REGEX REPLACE "^#define QUV_VERSION_${part} \"?([^\"]*)\"?$" "\\1" found "${line}")
  set(header_${part} "${found}")
endforeach()
quv_expect_version(include/quv.h QUV_VERSION_MAJOR "${header_MAJOR}" ${PROJECT_VERSION_MAJOR})
quv_expect_version(include/quv.h QUV_VERSION_MINOR "${header_MINOR}" ${PROJECT_VERSION_MINOR})
quv_expect_version(include/quv.h QUV_VERSION_PATCH "${header_PATCH}" ${quv_version_patch})
quv_expect_version(include/quv.h QUV_VERSION_STRING "${header_STRING}" ${QUV_LIBRARY_VERSION})

file(STRINGS ${PROJECT_SOURCE_DIR}/web/package.json line REGEX "^  \"version\": ")
string(REGEX REPLACE "^  \"version\": \"([^\"]*)\".*" "\\1" found "${line}")
quv_expect_version(web/package.json "the version" "${found}" ${QUV_LIBRARY_VERSION})

file(STRINGS ${PROJECT_SOURCE_DIR}/docs/quv.1 line REGEX "^\\.TH ")
string(REGEX REPLACE "^\\.TH .* \"quv ([^\"]*)\" .*" "\\1" found "${line}")
quv_expect_version(docs/quv.1 "the version in .TH" "${found}" ${PROJECT_VERSION})
