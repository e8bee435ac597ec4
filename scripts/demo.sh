#!/usr/bin/env bash
# The collector's main job, for real: installs what is missing, builds, starts Debian's BOINC
# client on loopback in a throw-away folder with a project of science tasks, runs the collector
# as one of its tasks for about two minutes, and prints what the collector observed.
# Options go to collector_demo: --cycles N (24), --cycle-seconds C (5), --all-tasks, --keep.
#
# scripts/demo.sh --real-server [--keep]: the same on a real BOINC project server instead of the
# stand-in (BOINC 7.20.5's, built from its sources the first time: several minutes), with three
# hosts, each its own client: the collector deployed as a project deploys it, sent to every host
# as a broadcast job, and its out files back through the server into the database.
set -euo pipefail
if [[ " $* " == *" --help "* || " $* " == *" -h "* ]]; then
  sed -n '2,/^set -euo pipefail/{/^#/s/^# \{0,1\}//p}' "$0"
  exit 0
fi
cd "$(dirname "$0")/.."
log=$(mktemp /tmp/collector-build-XXXXXX.log)
if [ "${1:-}" != --real-server ]; then
  echo "installing what is missing and building (a few minutes the first time; log: $log)"
  if ! { bash scripts/build.sh && bash scripts/install-deps.sh --client; } >"$log" 2>&1; then
    tail -40 "$log"
    exit 1
  fi
  exec "${BUILD_DIR:-build}/collector_demo" "$@"
fi

keep=0
for arg in "${@:2}"; do
  case "$arg" in
    --keep) keep=1 ;;
    *)
      printf 'demo.sh: unknown option %s\nusage: scripts/demo.sh --real-server [--keep]\n' "$arg" >&2
      exit 2
      ;;
  esac
done
build="${BUILD_DIR:-build}"
echo "installing what is missing, building, and building BOINC's server the first time" \
  "(10 minutes then; log: $log)"
if ! { bash scripts/build.sh && bash scripts/install-deps.sh --server &&
  bash scripts/build-boinc-server.sh; } >"$log" 2>&1; then
  tail -40 "$log"
  exit 1
fi
dir="$(mktemp -d /tmp/collector-real-server-XXXXXX)"
# Apache's children (www-data) reach the project through it; mktemp makes it the owner's alone.
chmod 711 "$dir"
server="$dir/server"
stop_server() {
  if [ $keep = 1 ]; then
    echo "the server still runs (--keep): sandbox/boinc_server/stop.sh $server stops it"
  else
    bash sandbox/boinc_server/stop.sh "$server" >/dev/null || true
  fi
}
echo "starting the project server in $server"
bash sandbox/boinc_server/start.sh "$server" >"$dir/start.log" 2>&1 ||
  { tail -20 "$dir/start.log"; exit 1; }
trap stop_server EXIT
echo "deploying the collector and the science application; three hosts attach and compute" \
  "(about four minutes; log: $dir/loop.log)"
if ! bash sandbox/boinc_server/loop.sh "$server" "$dir/hosts" --programs "$build" \
  --science "$build/science_app" --ingest "$build/collector_ingest" >"$dir/loop.log" 2>&1; then
  tail -20 "$dir/loop.log"
  exit 1
fi
db="$server/collector.sqlite"
"$build/collector_report" --db "$db" --html "$dir/report.html" >/dev/null

# What each host's collector observed, as the database holds it; and the proof that each out
# file came through the upload handler and was loaded by the project's daemon.
# shellcheck disable=SC1091  # written by start.sh
source "$server/server.env"
upload_log="$PROJECT_ROOT/log_$PROJECT_HOST/file_upload_handler.log"
collect_log="$PROJECT_ROOT/log_$PROJECT_HOST/collector_collect.log"
status=0
while read -r client_dir host_id result file; do
  name="$(basename "$file")"
  echo
  echo "host $host_id (client data folder $client_dir), collector task $result:"
  python3 - "$db" "$host_id" <<'PY'
import sqlite3, sys
db = sqlite3.connect(sys.argv[1])
def number(value, form):
    return "-" if value is None else form % value
rows = db.execute(
    "SELECT name, status, COALESCE(cpu_time, outcome_cpu_time), "
    "COALESCE(elapsed_time, outcome_elapsed_time), input_bytes, output_bytes, plan_class "
    "FROM task WHERE host_id = ? AND application = 'science' ORDER BY first_seen, name",
    (int(sys.argv[2]),)).fetchall()
print("  %-14s %-8s %-8s %8s %8s %8s %8s" % ("task", "status", "class", "CPU s", "elapsed",
                                            "in B", "out B"))
for name, status, cpu, elapsed, size_in, size_out, plan in rows:
    print("  %-14s %-8s %-8s %8s %8s %8s %8s" % (name, status, plan or "", number(cpu, "%.2f"),
          number(elapsed, "%.2f"), number(size_in, "%.0f"), number(size_out, "%.0f")))
PY
  if grep -q "Ended upload of $name .*retval 0" "$upload_log" &&
    grep -q "$file: loaded lines" "$collect_log"; then
    echo "  its out file came in through the upload handler and was loaded by collector_collect"
  else
    echo "  its out file did NOT come in and load (see $upload_log, $collect_log)"
    status=1
  fi
done <"$dir/hosts/hosts.txt"
echo
echo "database: $db"
echo "report:   $dir/report.html"
echo "project:  $PROJECT_ROOT (logs in log_$PROJECT_HOST/)"
exit $status
