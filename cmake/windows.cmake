# The Windows build (cmake/mingw-w64.cmake as the toolchain; scripts/build-windows.sh): collector.exe
# and gpu_detect.exe for BOINC's platform windows_x86_64, linked static so that they import only
# the system's own DLLs, and the unit tests, run under wine (ctest -L windows). What Debian has only
# for Linux is made here, in the build folder:
# - libboinc and the BOINC API from BOINC 7.20.5's own sources, with the flags of BOINC's own
#   lib/Makefile.mingw, plus the GUI RPC client that makefile leaves out;
# - pugixml from Debian's source package (apt-get source pugixml=1.13-0.2, checked against
#   cmake/pugixml-1.13-0.2.sha256);
# - GoogleTest from the sources Debian's googletest package ships.
# Included by the top-level CMakeLists.txt, which then builds the programs and their tests under
# wine (tests/windows), and nothing else in this mode.

include(${CMAKE_CURRENT_LIST_DIR}/boinc_sources.cmake)
include(${CMAKE_CURRENT_LIST_DIR}/debian_sources.cmake)

# printf and its kin from mingw's own C99 implementation, in BOINC's code as in ours: the
# system's msvcrt writes exponents with three digits ("1e+006") and knows no %lld on old
# Windows, and the records must read the same whatever host wrote them.
add_compile_definitions(__USE_MINGW_ANSI_STDIO=1 _FILE_OFFSET_BITS=64)
set(CMAKE_CROSSCOMPILING_EMULATOR
    ${CMAKE_COMMAND} -E env WINEPREFIX=${CMAKE_BINARY_DIR}/wine-prefix
    ${CMAKE_SOURCE_DIR}/scripts/wine-run.sh)

# ---- libboinc and the BOINC API ---------------------------------------------------------------

collector_boinc_sources(BOINC_SOURCE_DIR ${CMAKE_CURRENT_LIST_DIR}/boinc-7.20.5-windows.sha256)
set(BOINC_WINDOWS_SOURCES
    # lib/Makefile.mingw's libboinc.a
    app_ipc base64 coproc diagnostics diagnostics_win filesys hostinfo md5 md5_file mem_usage
    mfile miofile opencl_boinc procinfo_win procinfo proc_control parse prefs proxy_info str_util
    shmem stackwalker_win url util win_util wslinfo
    # the GUI RPC client, which it leaves out
    gui_rpc_client gui_rpc_client_ops gui_rpc_client_print network cc_config notice project_init
    keyword msg_log)
list(TRANSFORM BOINC_WINDOWS_SOURCES PREPEND ${BOINC_SOURCE_DIR}/lib/)
list(TRANSFORM BOINC_WINDOWS_SOURCES APPEND .cpp)
add_library(boinc_windows STATIC ${BOINC_WINDOWS_SOURCES} ${BOINC_SOURCE_DIR}/api/boinc_api.cpp)
target_include_directories(boinc_windows SYSTEM PUBLIC
  ${BOINC_SOURCE_DIR} ${BOINC_SOURCE_DIR}/lib ${BOINC_SOURCE_DIR}/api ${BOINC_SOURCE_DIR}/win_build)
target_compile_definitions(boinc_windows PUBLIC
  MINGW_WIN32 HAVE_STRCASECMP _WINDOWS _WIN32 WIN32 _MT BOINC NODB _CONSOLE
  PRIVATE EINSTEINATHOME_CROSS_BUILD WINVER=0x0500 _WIN32_WINNT=0x0500 NDEBUG)
# BOINC's code is built as BOINC builds it; its warnings are not ours to mend. "-include", not
# "--include": ccache makes the paths of the options it knows relative to the clone, and knows
# only the first, so with the second no object of this build was shared between two clones.
target_compile_options(boinc_windows PUBLIC "SHELL:-include ${BOINC_SOURCE_DIR}/version.h"
                       PRIVATE "SHELL:-include ${CMAKE_CURRENT_LIST_DIR}/windows/release_trace.h"
                       -fexceptions -w)
target_link_libraries(boinc_windows PUBLIC ws2_32 psapi)

# ---- pugixml ----------------------------------------------------------------------------------

set(COLLECTOR_PUGIXML_SOURCE_DIR "" CACHE PATH
    "An unpacked pugixml source tree; empty: `apt-get source pugixml` into the build folder")
collector_debian_sources(pugixml_from pugixml 1.13-0.2 "${COLLECTOR_PUGIXML_SOURCE_DIR}"
                         ${CMAKE_CURRENT_LIST_DIR}/pugixml-1.13-0.2.sha256)
add_library(pugixml_windows STATIC ${pugixml_from}/src/pugixml.cpp)
target_include_directories(pugixml_windows SYSTEM PUBLIC ${pugixml_from}/src)

set(BOINC_API_LIB boinc_windows)
set(BOINC_LIB boinc_windows)
set(PUGIXML_LIB pugixml_windows)

# ---- What the programs and their tests are built with (the top-level CMakeLists.txt) -------------

# No libgcc, libstdc++ or winpthread DLL beside the programs: only the system's own.
add_link_options(-static -static-libgcc -static-libstdc++)
# Windows 7 and later: the calls the platform layer makes are all there.
add_compile_definitions(WINVER=0x0601 _WIN32_WINNT=0x0601)
