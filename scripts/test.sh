#!/usr/bin/env bash
# The whole test suite: unit tests, end-to-end tests against the scripted stand-in of the
# client and against Debian's real BOINC client started on loopback in throw-away folders, and
# the Windows build's tests under wine (its unit tests, and its programs beside the Linux ones in
# the end-to-end suites Windows*), and the whole loop on a real BOINC project server (label
# "server"), built from BOINC's sources the first time.
# Takes the variables of scripts/build.sh; extra arguments go to ctest (e.g. -R Cache).
#   WINDOWS=0  leaves the Windows build out (its suites then skip, saying so)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
bash scripts/install-deps.sh --tests --server
# BOINC's project server for the tests of label "server": built once (minutes) and reused. Without
# its sources (exit status 3, as for the Windows build) those tests are left out, saying so.
server_tests=()
status=0
bash scripts/build-boinc-server.sh >&2 || status=$?
if [ "$status" = 3 ]; then
  echo "server tests skipped: no ../shared/third_party/boinc-7.20.5-source.tar.xz" >&2
  server_tests=(-LE server)
elif [ "$status" != 0 ]; then
  exit "$status"
fi
windows="${WINDOWS:-1}"
if [ "$windows" != 0 ]; then
  # BOINC's sources come from the tarball beside the project; a clone elsewhere fetches them from
  # BOINC's repository, which a machine without that network access cannot: the Windows build is
  # then left out (exit status 3), saying so, rather than failing the Linux suite with it. Any
  # other failure of the build, a compile error first of all, fails.
  status=0
  BUILD_DIR=build-windows BUILD_TYPE=RelWithDebInfo CMAKE_EXTRA_ARGS= \
    bash scripts/build-windows.sh || status=$?
  if [ "$status" = 3 ]; then
    echo "Windows build skipped: no ../shared/third_party/boinc-7.20.5-lib-api.tar.xz and" \
      "BOINC's 7.20.5 sources could not be fetched" >&2
    windows=0
  elif [ "$status" != 0 ]; then
    exit "$status"
  fi
fi
# Most tests wait on their collector's cycles: twice as many as the processors run at once. Those
# that start Debian's real client count for two and run one at a time (tests/CMakeLists.txt).
jobs=$((2 * $(nproc)))
ctest --test-dir "${BUILD_DIR:-build}" --output-on-failure -j"$jobs" "${server_tests[@]}" "$@"
if [ "$windows" != 0 ]; then
  ctest --test-dir build-windows --output-on-failure -j"$jobs" "$@"
fi
