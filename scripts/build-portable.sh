#!/usr/bin/env bash
# Builds collector and gpu_detect linked fully static (glibc, libstdc++, libboinc, the BOINC API,
# pugixml, libpci), to run on any x86_64 Linux with no library installed, and the tests of that
# build (ctest -L portable). Installs what is missing first, Debian's source archive included
# (libpci is built from Debian's pciutils sources in the build folder).
#   BUILD_DIR         where to build (build-portable)
#   BUILD_TYPE        CMake build type (RelWithDebInfo)
#   CMAKE_EXTRA_ARGS  e.g. -DCOLLECTOR_BOINC_TARBALL=/path/to/boinc-7.20.5-lib-api.tar.xz
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --build --portable
source scripts/compiler-cache.sh
build_dir="${BUILD_DIR:-build-portable}"
# Exit status 3: BOINC's sources could not be had (no tarball, and fetching them failed); any
# other failure, a compile error first of all, has another status.
rm -f "$build_dir/boinc-sources-missing"
if ! cmake -S . -B "$build_dir" "${compiler_cache_args[@]}" -DCOLLECTOR_PORTABLE=ON -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" \
  ${CMAKE_EXTRA_ARGS:-} >/dev/null; then
  [ -f "$build_dir/boinc-sources-missing" ] && exit 3
  exit 1
fi
cmake --build "$build_dir" -j"$(nproc)"
