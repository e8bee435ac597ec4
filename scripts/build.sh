#!/usr/bin/env bash
# Installs the dependencies (when missing) and builds the collector, gpu_detect and the tests.
#   BUILD_DIR         where to build (build)
#   BUILD_TYPE        CMake build type (RelWithDebInfo)
#   CMAKE_EXTRA_ARGS  e.g. -DCOLLECTOR_SANITIZE=ON for the ASan + UBSan build
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --build
source scripts/compiler-cache.sh
build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" "${compiler_cache_args[@]}" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" ${CMAKE_EXTRA_ARGS:-} >/dev/null
cmake --build "$build_dir" -j"$(nproc)"
