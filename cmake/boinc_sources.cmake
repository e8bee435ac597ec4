# BOINC 7.20.5's own sources (LGPL), unpacked into the build folder, never into the repository:
# from the release tarball beside the project when it is there (its sha256 checked), else file by
# file from BOINC's release tag. Each build names the files it compiles in a manifest of sha256
# sums; both ways are checked against it, so they give the very same sources. When they cannot be
# had, the configure step fails and leaves the file COLLECTOR_BOINC_SOURCES_MISSING behind, so that
# the build scripts can tell missing sources (their exit status 3) from any other failure.

include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/sha256_manifest.cmake)

set(COLLECTOR_THIRD_PARTY_DIR ${CMAKE_BINARY_DIR}/third_party)
set(COLLECTOR_BOINC_TARBALL
    ${CMAKE_SOURCE_DIR}/../shared/third_party/boinc-7.20.5-lib-api.tar.xz
    CACHE FILEPATH "BOINC 7.20.5's lib/, api/ and version.h; fetched from BOINC's release tag when absent")
set(COLLECTOR_BOINC_TARBALL_SHA256 b6c3ddef064d0bd3cc18811727d05d1f07295bd2f35421c92e2c58de0678b8fd)
# Where the files of the release tag are fetched from when the tarball is absent.
set(COLLECTOR_BOINC_RELEASE_URL
    https://raw.githubusercontent.com/BOINC/boinc/refs/tags/client_release/7.20/7.20.5
    CACHE STRING "BOINC 7.20.5's release tag, file by file")

set(COLLECTOR_BOINC_SOURCES_MISSING ${CMAKE_BINARY_DIR}/boinc-sources-missing)

# Sets out_dir to the folder holding the files of manifest ("<sha256>  <path>" lines).
function(collector_boinc_sources out_dir manifest_file)
  set(dir ${COLLECTOR_THIRD_PARTY_DIR}/boinc-7.20.5)
  file(STRINGS ${manifest_file} manifest)
  if(EXISTS ${COLLECTOR_BOINC_TARBALL})
    if(NOT EXISTS ${dir}/version.h)
      file(SHA256 ${COLLECTOR_BOINC_TARBALL} tarball_sha256)
      if(NOT tarball_sha256 STREQUAL COLLECTOR_BOINC_TARBALL_SHA256)
        message(FATAL_ERROR "${COLLECTOR_BOINC_TARBALL}: sha256 ${tarball_sha256}, "
                            "not ${COLLECTOR_BOINC_TARBALL_SHA256}")
      endif()
      file(ARCHIVE_EXTRACT INPUT ${COLLECTOR_BOINC_TARBALL} DESTINATION ${COLLECTOR_THIRD_PARTY_DIR})
    endif()
  else()
    message(STATUS "No ${COLLECTOR_BOINC_TARBALL}: fetching BOINC 7.20.5 from its release tag")
  endif()
  foreach(line IN LISTS manifest)
    string(REGEX MATCH "^([0-9a-f]+)  (.+)$" matched "${line}")
    set(sha256 ${CMAKE_MATCH_1})
    set(path ${CMAKE_MATCH_2})
    if(NOT EXISTS ${dir}/${path})
      file(DOWNLOAD ${COLLECTOR_BOINC_RELEASE_URL}/${path} ${dir}/${path}
           EXPECTED_HASH SHA256=${sha256} STATUS status TLS_VERIFY ON)
      list(GET status 0 code)
      if(NOT code EQUAL 0)
        file(REMOVE ${dir}/${path})
        file(WRITE ${COLLECTOR_BOINC_SOURCES_MISSING} "${COLLECTOR_BOINC_RELEASE_URL}/${path}\n")
        message(FATAL_ERROR "Fetching ${COLLECTOR_BOINC_RELEASE_URL}/${path}: ${status}")
      endif()
    endif()
  endforeach()
  collector_check_sha256_manifest(${dir} ${manifest_file})
  set(${out_dir} ${dir} PARENT_SCOPE)
endfunction()
