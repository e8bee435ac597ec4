#!/usr/bin/env bash
# The whole test suite: unit tests, end-to-end tests against the scripted stand-in of the
# client and against Debian's real BOINC client started on loopback in throw-away folders.
# Takes the variables of scripts/build.sh; extra arguments go to ctest (e.g. -R Cache).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$(nproc)" "$@"
