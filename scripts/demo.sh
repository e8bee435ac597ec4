#!/usr/bin/env bash
# The collector's main job, for real: installs what is missing, builds, starts Debian's BOINC
# client on loopback in a throw-away folder with a project of science tasks, runs the collector
# as one of its tasks for about two minutes, and prints what the collector observed.
# Options go to collector_demo: --cycles N (24), --cycle-seconds C (5), --keep.
set -euo pipefail
cd "$(dirname "$0")/.."
log=$(mktemp /tmp/collector-build-XXXXXX.log)
echo "installing what is missing and building (a few minutes the first time; log: $log)"
if ! { bash scripts/build.sh && bash scripts/install-deps.sh --client; } >"$log" 2>&1; then
  tail -40 "$log"
  exit 1
fi
exec "${BUILD_DIR:-build}/collector_demo" "$@"
