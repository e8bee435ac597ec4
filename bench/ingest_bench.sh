#!/usr/bin/env bash
# What collector_ingest costs to load out files, against the floor of SQLite itself: the same
# rows, written as CSV from collector_ingest's database and imported (.import) by the sqlite3
# shell into a fresh database made from tools/ingest/schema.sql, same tables and indexes. Each
# case is made by make_out_files; wall times are seconds, peak memory the "Maximum resident set
# size" of /usr/bin/time -v in MB of 1048576 bytes.
#
#   bench/ingest_bench.sh [--build DIR] [--sizes 10K,1M,20M] [--large] [--many N]
#                         [--many-size 10K] [--long-line 5M] [--repeat R] [--seed S]
#                         [--work DIR] [--keep]
#   --build      the build folder holding collector_ingest and make_out_files (build)
#   --sizes      one file of each size, in bytes with an optional K, M or G (10K,1M,20M);
#                "none" for no such case
#   --large      adds one file of 200M (slow: minutes)
#   --many       the case of that many files loaded in one call (10000); 0 leaves it out
#   --many-size  the size of each of them (10K)
#   --long-line  the case of a 10M file whose first closed task has a "check" line of that size
#                (5M), a task sampled over a long overrun: memory stays bounded by one line;
#                0 leaves it out
#   --repeat     measures each side R times (3) and keeps the shortest time and the largest
#                peak, on a shared machine the least disturbed figures; cases of 100 MB and
#                more run once
#   --work       where files and databases go, one folder per case removed once measured
#                (a fresh folder under /tmp by default)
#   --keep       keeps the files and databases
#
# The "rejected" column counts the lines collector_ingest set aside as damaged (source_file's
# rejected_lines): a restart may leave a first sight cut short, a "delai" without its
# "resources". Exits 1 when collector_ingest fails or refuses a file, or when the floor's
# database does not end up with the same number of rows in each table.
set -euo pipefail

repo="$(cd "$(dirname "$0")/.." && pwd)"
build="$repo/build"
sizes="10K,1M,20M"
large=0
many=10000
many_size="10K"
long_line="5M"
repeat=3
seed=1
work=""
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --build) build="$2"; shift 2 ;;
    --sizes) sizes="$2"; shift 2 ;;
    --large) large=1; shift ;;
    --many) many="$2"; shift 2 ;;
    --many-size) many_size="$2"; shift 2 ;;
    --long-line) long_line="$2"; shift 2 ;;
    --repeat) repeat="$2"; shift 2 ;;
    --seed) seed="$2"; shift 2 ;;
    --work) work="$2"; shift 2 ;;
    --keep) keep=1; shift ;;
    -h | --help) sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *)
      echo "ingest_bench.sh: unknown option $1" >&2
      sed -n '2,24p' "$0" | sed 's/^# \{0,1\}//' >&2
      exit 2
      ;;
  esac
done

ingest="$build/collector_ingest"
generate="$build/make_out_files"
schema="$repo/tools/ingest/schema.sql"
for program in "$ingest" "$generate"; do
  [ -x "$program" ] || { echo "ingest_bench: $program missing (build it first)" >&2; exit 2; }
done
for tool in /usr/bin/time sqlite3; do
  command -v "$tool" >/dev/null || { echo "ingest_bench: $tool missing (scripts/install-deps.sh)" >&2; exit 2; }
done

made_work=0
if [ -z "$work" ]; then
  work="$(mktemp -d /tmp/ingest-bench.XXXXXX)"
  made_work=1
fi
mkdir -p "$work"
cleanup() { [ $keep -eq 1 ] || [ $made_work -eq 0 ] || rm -rf "$work"; }
trap cleanup EXIT
# An interrupted run removes its files too: the EXIT trap runs only when the shell exits itself.
trap 'exit 130' INT TERM

# The cases: label, size of each file, number of files, bytes of the long line (0: none).
cases=()
if [ "$sizes" != "none" ]; then
  IFS=',' read -r -a size_list <<<"$sizes"
  for size in "${size_list[@]}"; do cases+=("$size $size 1 0"); done
fi
[ $large -eq 1 ] && cases+=("200M 200M 1 0")
[ "$many" -gt 0 ] && cases+=("${many}x$many_size $many_size $many 0")
[ "$long_line" != "0" ] && cases+=("10M+line$long_line 10M 1 $long_line")

# Runs a command under /usr/bin/time -v with its output in LOG.out and LOG.err; sets
# run_seconds, run_rss_mb and run_status.
timed() {
  local log="$1"
  shift
  local start end
  start=$(date +%s%N)
  set +e
  /usr/bin/time -v -o "$log.time" "$@" >"$log.out" 2>"$log.err"
  run_status=$?
  set -e
  end=$(date +%s%N)
  # The shell's clock in nanoseconds: /usr/bin/time shows wall time to 10 ms only.
  run_seconds=$(awk -v ns=$((end - start)) 'BEGIN { printf "%.3f", ns / 1e9 }')
  run_rss_mb=$(awk -F': ' '/Maximum resident set size/ { printf "%.1f", $2 / 1024 }' "$log.time")
}

# Runs the measuring function $1 `runs` times; sets best_seconds (the shortest), best_rss_mb (the
# largest) and worst_status.
best_of() {
  local measure="$1" r
  best_seconds="" best_rss_mb=0 worst_status=0
  for ((r = 0; r < runs; r++)); do
    "$measure"
    if [ -z "$best_seconds" ] || awk -v a="$run_seconds" -v b="$best_seconds" 'BEGIN { exit !(a < b) }'; then
      best_seconds=$run_seconds
    fi
    if awk -v a="$run_rss_mb" -v b="$best_rss_mb" 'BEGIN { exit !(a > b) }'; then
      best_rss_mb=$run_rss_mb
    fi
    [ "$run_status" -le "$worst_status" ] || worst_status=$run_status
  done
}

# Each from scratch: a database that holds the files already would only check them.
measure_ingest() {
  rm -f "$dir"/A.sqlite*
  timed "$dir/ingest" "$ingest" --db "$dir/A.sqlite" "${files[@]}"
}

measure_import() {
  rm -f "$dir"/B.sqlite*
  sqlite3 "$dir/B.sqlite" <"$schema"
  timed "$dir/import" sqlite3 "$dir/B.sqlite" "${imports[@]}"
  if [ "$run_status" -eq 0 ] && [ -s "$dir/import.err" ]; then run_status=1; fi
}

# "table rows" per line, tables in name order.
table_rows() {
  local db="$1" table
  for table in $(sqlite3 "$db" "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name"); do
    echo "$table $(sqlite3 "$db" "SELECT count(*) FROM \"$table\"")"
  done
}

failures=0
results=()
for case_line in "${cases[@]}"; do
  read -r label size count line <<<"$case_line"
  dir="$work/case-$label"
  rm -rf "$dir"
  mkdir -p "$dir"
  if [ "$label" = "200M" ]; then
    # The file, its database, the CSV and the floor's database: about five times the file.
    free_kb=$(df -Pk "$work" | awk 'NR == 2 { print $4 }')
    if [ "$free_kb" -lt $((5 * 200 * 1024 + 512 * 1024)) ]; then
      echo "ingest_bench: less than 1.5 GB free in $work: case 200M left out" >&2
      continue
    fi
  fi
  echo "== $label: generating $count file(s) of $size" >&2
  long_line_args=()
  [ "$line" = "0" ] || long_line_args=(--long-line "$line")
  "$generate" --out "$dir/files" --size "$size" --files "$count" --seed "$seed" \
    "${long_line_args[@]}" >"$dir/generated.txt"
  mapfile -t files < <(find "$dir/files" -type f | sort)
  bytes=$(awk '{ print $4 }' "$dir/generated.txt")
  runs=$repeat
  [ "$bytes" -lt $((100 * 1024 * 1024)) ] || runs=1

  echo "== $label: collector_ingest" >&2
  best_of measure_ingest
  ingest_seconds=$best_seconds ingest_rss=$best_rss_mb ingest_status=$worst_status
  # Status 1 also stands for lines set aside, which the table counts; only a file it could not
  # load, or a worse status, is a failure.
  if [ "$ingest_status" -gt 1 ] || grep -qE ': (not loaded|not an out file)' "$dir/ingest.err"; then
    echo "ingest_bench: collector_ingest exited with $ingest_status on case $label:" >&2
    grep -E ': (not loaded|not an out file)' "$dir/ingest.err" | head -5 >&2 || head -5 "$dir/ingest.err" >&2
    failures=$((failures + 1))
  fi

  # The rows as the database stores them, written by the sqlite3 shell: collector_ingest --csv
  # writes times as dates and adds columns, which the floor's tables would not take as they are.
  mkdir -p "$dir/csv"
  for table in $(sqlite3 "$dir/A.sqlite" "SELECT name FROM sqlite_master WHERE type = 'table'"); do
    sqlite3 -header -csv "$dir/A.sqlite" "SELECT * FROM \"$table\"" >"$dir/csv/$table.csv"
  done
  # One transaction for all the tables, as the floor of loading these rows.
  imports=("BEGIN")
  for csv in "$dir"/csv/*.csv; do
    imports+=(".import --csv --skip 1 $csv $(basename "$csv" .csv)")
  done
  imports+=("COMMIT")
  echo "== $label: sqlite3 .import" >&2
  best_of measure_import
  import_seconds=$best_seconds import_rss=$best_rss_mb
  if [ "$worst_status" -ne 0 ]; then
    echo "ingest_bench: sqlite3 .import failed on case $label:" >&2
    head -5 "$dir/import.err" >&2
    failures=$((failures + 1))
  fi

  table_rows "$dir/A.sqlite" >"$dir/A.rows"
  table_rows "$dir/B.sqlite" >"$dir/B.rows"
  if ! cmp -s "$dir/A.rows" "$dir/B.rows"; then
    echo "ingest_bench: the floor's tables differ in rows from collector_ingest's on case $label:" >&2
    diff "$dir/A.rows" "$dir/B.rows" >&2 || true
    failures=$((failures + 1))
  fi
  rows=$(awk '{ n += $2 } END { print n + 0 }' "$dir/A.rows")
  samples=$(awk '$1 == "task_sample" { print $2 }' "$dir/A.rows")
  rejected=$(sqlite3 "$dir/A.sqlite" "SELECT total(rejected_lines) FROM source_file" | awk '{ printf "%d", $1 }')
  ratio=$(awk -v a="$ingest_seconds" -v b="$import_seconds" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
  results+=("$label $count $bytes $rows $samples $rejected $ingest_seconds $import_seconds $ratio $ingest_rss $import_rss")
  [ $keep -eq 1 ] || rm -rf "$dir"
done

echo
printf '%-12s %6s %11s %10s %10s %8s %9s %9s %6s %9s %9s\n' case files bytes rows samples \
  rejected ingest_s import_s ratio ingest_MB import_MB
for line in "${results[@]}"; do
  # shellcheck disable=SC2086
  printf '%-12s %6s %11s %10s %10s %8s %9s %9s %6s %9s %9s\n' $line
done
echo
echo "Targets: ratio <= 2, collector_ingest peak memory < 64 MB whatever the size, many files in one call."
for line in "${results[@]}"; do
  read -r label count _ _ _ _ _ _ ratio ingest_rss _ <<<"$line"
  verdict_ratio=$(awk -v r="$ratio" 'BEGIN { print (r <= 2 ? "met" : "MISSED") }')
  verdict_rss=$(awk -v m="$ingest_rss" 'BEGIN { print (m < 64 ? "met" : "MISSED") }')
  echo "  $label: ratio $ratio ($verdict_ratio), peak $ingest_rss MB ($verdict_rss)"
done
[ $keep -eq 1 ] && echo "Files and databases kept in $work"
[ $failures -eq 0 ] || { echo "ingest_bench: $failures failure(s), see above" >&2; exit 1; }
