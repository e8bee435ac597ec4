#!/usr/bin/env bash
# The full benchmark: synthetic clients of 100, 1000 and 5000 tasks, the collector's cost per
# cycle against the floor of its design measured in the same run, and its CPU per hour at the
# defaults. Options go to collector_bench (--tasks, --cycles, --repeat, --per-hour, --keep).
set -euo pipefail
if [[ " $* " == *" --help "* || " $* " == *" -h "* ]]; then
  sed -n '2,/^set -euo pipefail/{/^#/s/^# \{0,1\}//p}' "$0"
  exit 0
fi
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--per-hour)
exec "${BUILD_DIR:-build}/collector_bench" "${args[@]}"
