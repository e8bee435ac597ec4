# The check of third-party sources unpacked into the build folder: a manifest names the files a
# build uses with their sha256 sums ("<sha256>  <path>" lines, paths relative to the tree), and
# every one must be there with that sum.

include_guard(GLOBAL)

function(collector_check_sha256_manifest dir manifest_file)
  file(STRINGS ${manifest_file} manifest)
  foreach(line IN LISTS manifest)
    string(REGEX MATCH "^([0-9a-f]+)  (.+)$" matched "${line}")
    set(sha256 ${CMAKE_MATCH_1})
    set(path ${CMAKE_MATCH_2})
    if(NOT EXISTS ${dir}/${path})
      message(FATAL_ERROR "${dir}/${path}: missing, though ${manifest_file} lists it")
    endif()
    file(SHA256 ${dir}/${path} actual)
    if(NOT actual STREQUAL sha256)
      message(FATAL_ERROR "${dir}/${path}: sha256 ${actual}, not ${sha256} as ${manifest_file} says")
    endif()
  endforeach()
endfunction()
