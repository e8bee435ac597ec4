#!/usr/bin/env bash
# Builds collector.exe and gpu_detect.exe for Windows x86_64 (BOINC's platform windows_x86_64)
# with Debian's mingw-w64, linked static, and their unit tests, which ctest runs under wine
# (ctest --test-dir build-windows -L windows). Installs what is missing first: mingw-w64, wine,
# and Debian's source archive (pugixml is built from Debian's sources in the build folder).
#   BUILD_DIR         where to build (build-windows)
#   BUILD_TYPE        CMake build type (RelWithDebInfo)
#   CMAKE_EXTRA_ARGS  e.g. -DCOLLECTOR_BOINC_TARBALL=/path/to/boinc-7.20.5-lib-api.tar.xz
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --windows
source scripts/compiler-cache.sh
build_dir="${BUILD_DIR:-build-windows}"
# Exit status 3: BOINC's sources could not be had (no tarball, and fetching them failed); any
# other failure, a compile error first of all, has another status.
rm -f "$build_dir/boinc-sources-missing"
if ! cmake -S . -B "$build_dir" "${compiler_cache_args[@]}" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64.cmake \
  -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${CMAKE_EXTRA_ARGS:-} >/dev/null; then
  [ -f "$build_dir/boinc-sources-missing" ] && exit 3
  exit 1
fi
cmake --build "$build_dir" -j"$(nproc)"
