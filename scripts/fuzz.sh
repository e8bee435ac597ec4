#!/usr/bin/env bash
# Runs every libFuzzer target (fuzz/*_fuzz.cc, ASan + UBSan, clang) for the given seconds each
# (default 60): first over the regression inputs kept in fuzz/regressions/<target>/, then from the
# seeds in fuzz/seeds/<target>/ plus the corpus it grew before (build-fuzz/corpus/<target>/).
# A crash stops the script; its input is left in build-fuzz/ to be kept as a regression input.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
bash scripts/install-deps.sh --build --fuzz
source scripts/compiler-cache.sh
build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" "${compiler_cache_args[@]}" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCOLLECTOR_FUZZ=ON \
  >/dev/null
cmake --build "$build" --target fuzz_targets -j"$(nproc)" >/dev/null
for program in "$build"/fuzz/*_fuzz; do
  name=$(basename "$program")
  corpus="$build/corpus/$name"
  mkdir -p "$corpus"
  if [ -d "fuzz/regressions/$name" ]; then
    "$program" -runs=1 fuzz/regressions/"$name"/* >/dev/null 2>&1 ||
      { echo "$name: a regression input fails again"; exit 1; }
  fi
  seeds=()
  [ -d "fuzz/seeds/$name" ] && seeds=("fuzz/seeds/$name")
  (cd "$build" && "../$program" -max_total_time="$seconds" -rss_limit_mb=2048 -timeout=10 \
    "../$corpus" "${seeds[@]/#/../}" >"$name.log" 2>&1) ||
    { tail -30 "$build/$name.log"; echo "$name: crashed, input left in $build/"; exit 1; }
  echo "$name: $(grep -o 'Done [0-9]* runs in [0-9]* second(s)' "$build/$name.log" | tail -1), no crash"
done
