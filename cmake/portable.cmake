# The self-contained build (COLLECTOR_PORTABLE): collector and gpu_detect linked with -static, so
# that they run on any x86_64 Linux without a library installed. Everything that is not Debian's
# as a usable static archive is made here, in the build folder:
# - the BOINC API from BOINC 7.20.5's own boinc_api.cpp (Debian's libboinc_api.a holds objects
#   without a symbol), against Debian's libboinc.a and its headers, the same 7.20.5;
# - libpci.a from Debian's pciutils sources (Debian 12 ships libpci only as a shared library;
#   apt-get source pciutils=1:3.9.0-4, checked against cmake/pciutils-3.9.0-4.sha256), without
#   DNS, udev hwdb, zlib or kmod, which would each need a library at run time.
# Included by the top-level CMakeLists.txt before its find_library calls: the variables set here
# (BOINC_API_LIB, BOINC_LIB, PUGIXML_LIB, PCI_LIB) take their place.

include_guard(GLOBAL)

set(COLLECTOR_THIRD_PARTY_DIR ${CMAKE_BINARY_DIR}/third_party)
set(COLLECTOR_PORTABLE_DIR ${CMAKE_CURRENT_LIST_DIR}/portable)

# ---- BOINC API -------------------------------------------------------------------------------

include(${CMAKE_CURRENT_LIST_DIR}/boinc_sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/debian_sources.cmake)
collector_boinc_sources(BOINC_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/boinc-7.20.5-api.sha256)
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

collector_debian_sources(pciutils_from pciutils 1:3.9.0-4 "${COLLECTOR_PCIUTILS_SOURCE_DIR}"
                         ${CMAKE_CURRENT_LIST_DIR}/pciutils-3.9.0-4.sha256)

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
