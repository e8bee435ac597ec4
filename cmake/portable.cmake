# The self-contained build (COLLECTOR_PORTABLE): collector and gpu_detect linked with -static, so
# that they run on any x86_64 Linux without a library installed. Everything that is not Debian's
# as a usable static archive is made here, in the build folder:
# - the BOINC API from BOINC 7.20.5's own boinc_api.cpp (Debian's libboinc_api.a holds objects
#   without a symbol), against Debian's libboinc.a and its headers, the same 7.20.5;
# - libpci.a from Debian's pciutils sources (Debian 12 ships libpci only as a shared library),
#   without DNS, udev hwdb, zlib or kmod, which would each need a library at run time.
# Included by the top-level CMakeLists.txt before its find_library calls: the variables set here
# (BOINC_API_LIB, BOINC_LIB, PUGIXML_LIB, PCI_LIB) take their place.

include_guard(GLOBAL)

set(COLLECTOR_THIRD_PARTY_DIR ${CMAKE_BINARY_DIR}/third_party)
set(COLLECTOR_PORTABLE_DIR ${CMAKE_CURRENT_LIST_DIR}/portable)

# ---- BOINC API -------------------------------------------------------------------------------

set(COLLECTOR_BOINC_TARBALL
    ${CMAKE_SOURCE_DIR}/../shared/third_party/boinc-7.20.5-lib-api.tar.xz
    CACHE FILEPATH "BOINC 7.20.5's lib/, api/ and version.h; fetched from BOINC's release tag when absent")
set(COLLECTOR_BOINC_TARBALL_SHA256 b6c3ddef064d0bd3cc18811727d05d1f07295bd2f35421c92e2c58de0678b8fd)
# Where the files of the release tag are fetched from when the tarball is absent.
set(COLLECTOR_BOINC_RELEASE_URL
    https://raw.githubusercontent.com/BOINC/boinc/refs/tags/client_release/7.20/7.20.5
    CACHE STRING "BOINC 7.20.5's release tag, file by file")

# The files of BOINC we compile, with their sha256 as the release tarball has them. The tarball
# is checked as a whole; files fetched one by one from the tag are checked against this list, as
# are the tarball's after unpacking, so both ways give the very same sources.
set(COLLECTOR_BOINC_MANIFEST ${CMAKE_CURRENT_LIST_DIR}/boinc-7.20.5-api.sha256)

function(collector_boinc_sources out_dir)
  set(dir ${COLLECTOR_THIRD_PARTY_DIR}/boinc-7.20.5)
  file(STRINGS ${COLLECTOR_BOINC_MANIFEST} manifest)
  if(EXISTS ${COLLECTOR_BOINC_TARBALL})
    file(SHA256 ${COLLECTOR_BOINC_TARBALL} tarball_sha256)
    if(NOT tarball_sha256 STREQUAL COLLECTOR_BOINC_TARBALL_SHA256)
      message(FATAL_ERROR "${COLLECTOR_BOINC_TARBALL}: sha256 ${tarball_sha256}, "
                          "not ${COLLECTOR_BOINC_TARBALL_SHA256}")
    endif()
    file(ARCHIVE_EXTRACT INPUT ${COLLECTOR_BOINC_TARBALL} DESTINATION ${COLLECTOR_THIRD_PARTY_DIR}
         PATTERNS boinc-7.20.5/api boinc-7.20.5/version.h boinc-7.20.5/COPYING
                  boinc-7.20.5/COPYING.LESSER)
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
        message(FATAL_ERROR "Fetching ${COLLECTOR_BOINC_RELEASE_URL}/${path}: ${status}")
      endif()
    endif()
    file(SHA256 ${dir}/${path} actual)
    if(NOT actual STREQUAL sha256)
      message(FATAL_ERROR "${dir}/${path}: sha256 ${actual}, not ${sha256} as ${COLLECTOR_BOINC_MANIFEST} says")
    endif()
  endforeach()
  set(${out_dir} ${dir} PARENT_SCOPE)
endfunction()

collector_boinc_sources(BOINC_SOURCE_DIR)
configure_file(${CMAKE_CURRENT_LIST_DIR}/boinc_config.h.in ${COLLECTOR_THIRD_PARTY_DIR}/boinc-config/config.h
               COPYONLY)

# Only boinc_api.cpp: the collector and gpu_detect use no graphics, no OpenCL and no reduce.
# Its own folder comes first, then Debian's libboinc headers, the ones libboinc.a was built from.
add_library(boinc_api_portable STATIC ${BOINC_SOURCE_DIR}/api/boinc_api.cpp)
target_include_directories(boinc_api_portable
  PRIVATE ${COLLECTOR_THIRD_PARTY_DIR}/boinc-config ${BOINC_SOURCE_DIR}
  PUBLIC ${BOINC_SOURCE_DIR}/api /usr/include/boinc/lib)
target_compile_definitions(boinc_api_portable PRIVATE HAVE_CONFIG_H PACKAGE_VERSION="7.20.5")
# BOINC's code is built as BOINC builds it; its warnings are not ours to mend.
target_compile_options(boinc_api_portable PRIVATE -include ${BOINC_SOURCE_DIR}/version.h -w)

# ---- libpci ----------------------------------------------------------------------------------

set(COLLECTOR_PCIUTILS_SOURCE_DIR "" CACHE PATH
    "An unpacked pciutils source tree; empty: `apt-get source pciutils` into the build folder")

if(COLLECTOR_PCIUTILS_SOURCE_DIR)
  set(pciutils_from ${COLLECTOR_PCIUTILS_SOURCE_DIR})
else()
  file(GLOB pciutils_from LIST_DIRECTORIES true ${COLLECTOR_THIRD_PARTY_DIR}/pciutils-[0-9]*/lib)
  if(NOT pciutils_from)
    message(STATUS "Fetching Debian's pciutils sources (apt-get source pciutils)")
    execute_process(COMMAND apt-get source -qq pciutils
                    WORKING_DIRECTORY ${COLLECTOR_THIRD_PARTY_DIR}
                    RESULT_VARIABLE apt_status ERROR_VARIABLE apt_error OUTPUT_QUIET)
    file(GLOB pciutils_from LIST_DIRECTORIES true ${COLLECTOR_THIRD_PARTY_DIR}/pciutils-[0-9]*/lib)
    if(NOT pciutils_from)
      message(FATAL_ERROR "apt-get source pciutils (${apt_status}): ${apt_error}\n"
                          "scripts/install-deps.sh --portable adds Debian's source archive")
    endif()
  endif()
  get_filename_component(pciutils_from ${pciutils_from} DIRECTORY)
endif()

# pciutils builds in its own tree: a copy in the build folder keeps the given tree untouched.
set(PCIUTILS_DIR ${COLLECTOR_THIRD_PARTY_DIR}/libpci-build)
set(PCI_INCLUDE_DIR ${COLLECTOR_THIRD_PARTY_DIR}/pciutils-include)
if(NOT EXISTS ${PCIUTILS_DIR}/Makefile)
  file(COPY ${pciutils_from}/ DESTINATION ${PCIUTILS_DIR})
endif()
# The ids directory only sets libpci's fallback; the collector names its database itself.
string(JOIN " " PCIUTILS_MAKE_ARGS ZLIB=no DNS=no HWDB=no SHARED=no LIBKMOD=no IDSDIR=/usr/share/misc)
add_custom_command(
  OUTPUT ${PCIUTILS_DIR}/lib/libpci.a
  # Its own make, not a child of ours (no jobserver to share); its chatter goes to a log shown
  # only when it fails.
  COMMAND ${CMAKE_COMMAND} -E env --unset=MAKEFLAGS --unset=MAKELEVEL --unset=MFLAGS
          sh -c "make -s -C '${PCIUTILS_DIR}' lib/libpci.a ${PCIUTILS_MAKE_ARGS} >'${PCIUTILS_DIR}.log' 2>&1 || { cat '${PCIUTILS_DIR}.log'; exit 1; }"
  COMMAND ${CMAKE_COMMAND} -E make_directory ${PCI_INCLUDE_DIR}/pci
  COMMAND ${CMAKE_COMMAND} -E copy ${PCIUTILS_DIR}/lib/pci.h ${PCIUTILS_DIR}/lib/config.h
          ${PCIUTILS_DIR}/lib/header.h ${PCIUTILS_DIR}/lib/types.h ${PCI_INCLUDE_DIR}/pci/
  COMMENT "Building libpci.a (pciutils, no DNS, hwdb, zlib or kmod)"
  VERBATIM)
add_custom_target(pciutils_static DEPENDS ${PCIUTILS_DIR}/lib/libpci.a)
# CMake wants an imported target's include folder to exist when it generates the build; the
# make above fills it before anything that links pci_portable is compiled.
file(MAKE_DIRECTORY ${PCI_INCLUDE_DIR})
add_library(pci_portable STATIC IMPORTED GLOBAL)
set_target_properties(pci_portable PROPERTIES
  IMPORTED_LOCATION ${PCIUTILS_DIR}/lib/libpci.a
  INTERFACE_INCLUDE_DIRECTORIES ${PCI_INCLUDE_DIR})
add_dependencies(pci_portable pciutils_static)

# ---- The libraries the programs link ---------------------------------------------------------

find_library(BOINC_STATIC_LIB libboinc.a REQUIRED)
find_library(PUGIXML_STATIC_LIB libpugixml.a REQUIRED)
set(BOINC_API_LIB boinc_api_portable)
set(BOINC_LIB ${BOINC_STATIC_LIB})
set(PUGIXML_LIB ${PUGIXML_STATIC_LIB})
set(PCI_LIB pci_portable)

# Links the given programs with -static: glibc, libstdc++ and every library above go into them,
# with a getaddrinfo of numeric addresses only in place of glibc's, whose name service modules
# would have to come from the very glibc the programs were linked with.
function(collector_link_fully_static)
  foreach(program IN LISTS ARGN)
    target_sources(${program} PRIVATE ${COLLECTOR_PORTABLE_DIR}/numeric_getaddrinfo.cc)
    target_link_options(${program} PRIVATE -static)
  endforeach()
endfunction()
