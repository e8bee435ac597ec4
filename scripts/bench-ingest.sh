#!/usr/bin/env bash
# The ingest benchmark: builds collector_ingest and make_out_files, then measures loading synthetic
# out files of 10 KB, 1 MB and 20 MB, one of 10 MB with a "check" line of 5 MB, and 10,000 files
# of 10 KB in one call against the floor of SQLite's own CSV import. Options go to
# bench/ingest_bench.sh (--large adds a 200 MB file, --sizes, --many, --long-line, --keep, ...).
#   BUILD_DIR  the build folder (build)
set -euo pipefail
if [[ " $* " == *" --help "* || " $* " == *" -h "* ]]; then
  sed -n '2,/^set -euo pipefail/{/^#/s/^# \{0,1\}//p}' "$0"
  exit 0
fi
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh --build --bench
build_dir="${BUILD_DIR:-build}"
cmake -S . -B "$build_dir" -DCMAKE_BUILD_TYPE="${BUILD_TYPE:-RelWithDebInfo}" >/dev/null
cmake --build "$build_dir" -j"$(nproc)" --target collector_ingest make_out_files >/dev/null
exec bash bench/ingest_bench.sh --build "$build_dir" "$@"
