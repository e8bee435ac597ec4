#!/usr/bin/env bash
# The whole test suite: unit tests, end-to-end tests against the scripted stand-in of the
# client and against Debian's real BOINC client started on loopback in throw-away folders, and
# the Windows build's tests under wine (its unit tests, and its programs beside the Linux ones in
# the end-to-end suites Windows*).
# Takes the variables of scripts/build.sh; extra arguments go to ctest (e.g. -R Cache).
#   WINDOWS=0  leaves the Windows build out (its suites then skip, saying so)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
if [ "${WINDOWS:-1}" != 0 ]; then
  BUILD_DIR=build-windows BUILD_TYPE=RelWithDebInfo CMAKE_EXTRA_ARGS= bash scripts/build-windows.sh
fi
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" "$@"
if [ "${WINDOWS:-1}" != 0 ]; then
  ctest --test-dir build-windows --output-on-failure -j"$(nproc)" "$@"
fi
