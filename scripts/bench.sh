#!/usr/bin/env bash
# The full benchmark: synthetic clients of 100, 1000 and 5000 tasks, the collector's cost per
# cycle against the floor of its design measured in the same run, and its CPU per hour at the
# defaults. Options go to collector_bench (--tasks, --cycles, --repeat, --per-hour, --keep).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh >/dev/null
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(--per-hour)
exec "${BUILD_DIR:-build}/collector_bench" "${args[@]}"
