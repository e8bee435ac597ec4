# Sources of Debian packages the Windows and portable builds compile themselves (pugixml,
# pciutils), unpacked into the build folder by `apt-get source` at one pinned Debian version, the
# one Debian 12 serves, or taken from a tree given in the cache. Either way the files the build
# uses are checked against a manifest of sha256 sums (cmake/<package>-<version>.sha256), as
# BOINC's are, so that every build compiles the very same sources.

include_guard(GLOBAL)
include(${CMAKE_CURRENT_LIST_DIR}/sha256_manifest.cmake)

set(COLLECTOR_THIRD_PARTY_DIR ${CMAKE_BINARY_DIR}/third_party)

# Sets out_dir to the unpacked tree of Debian source package `package` at Debian version
# `version` ("1:3.9.0-4"), or to given_dir when it is not empty, after checking the files of
# manifest_file (cmake/sha256_manifest.cmake).
function(collector_debian_sources out_dir package version given_dir manifest_file)
  # apt-get unpacks into <package>-<upstream version>: no epoch, no Debian revision.
  string(REGEX REPLACE "^[0-9]+:" "" upstream "${version}")
  string(REGEX REPLACE "-[^-]+$" "" upstream "${upstream}")
  if(given_dir)
    set(dir ${given_dir})
  else()
    set(dir ${COLLECTOR_THIRD_PARTY_DIR}/${package}-${upstream})
    if(NOT EXISTS ${dir})
      message(STATUS "Fetching Debian's ${package} sources (apt-get source ${package}=${version})")
      file(MAKE_DIRECTORY ${COLLECTOR_THIRD_PARTY_DIR})
      execute_process(COMMAND apt-get source -qq ${package}=${version}
                      WORKING_DIRECTORY ${COLLECTOR_THIRD_PARTY_DIR}
                      RESULT_VARIABLE apt_status ERROR_VARIABLE apt_error OUTPUT_QUIET)
      if(NOT apt_status EQUAL 0 OR NOT EXISTS ${dir})
        message(FATAL_ERROR "apt-get source ${package}=${version} (${apt_status}): ${apt_error}\n"
                            "scripts/install-deps.sh --windows or --portable adds Debian's "
                            "source archive")
      endif()
    endif()
  endif()
  collector_check_sha256_manifest(${dir} ${manifest_file})
  set(${out_dir} ${dir} PARENT_SCOPE)
endfunction()
