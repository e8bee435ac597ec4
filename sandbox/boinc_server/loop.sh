#!/usr/bin/env bash
# The whole loop on the real project that start.sh brought up in SERVER_DIR: the collector's
# bundle deployed as an operator deploys it (deploy_collector.sh, the bundle's README.txt), the
# sandbox's science application beside it (science_app.sh), and HOSTS hosts (Debian's client,
# each in its own data folder and network namespace under HOSTS_DIR, attached under an account of
# its own) that get the collector's broadcast task and science jobs from the scheduler. Science
# jobs keep coming while any collector runs (a collector ends its run only while another task
# runs on its host); once every collector has finished and every host has reported all its tasks,
# waits for the project's collecting daemon to have loaded every host's out file, stops the
# clients and writes HOSTS_DIR/hosts.txt, a line per host:
#   CLIENT_DIR HOST_ID COLLECTOR_RESULT OUT_FILE_IN_UPLOAD
# and HOSTS_DIR/jobs.txt, a line per science job: NAME SECONDS INPUT_BYTES OUTPUT_BYTES.
#   loop.sh SERVER_DIR HOSTS_DIR [options]
#     --hosts N            hosts (3)
#     --cycles N, --cycle-seconds C   the collector's run (25 cycles of 4 s)
#     --programs DIR       collector and gpu_detect for the bundle (build-portable/)
#     --science PROGRAM    the science application (build/science_app)
#     --ingest PROGRAM     collector_ingest for the collecting daemon (build/collector_ingest)
#     --db DB              the collector's database (SERVER_DIR/collector.sqlite)
#     --damage K           overwrites a record of host K's out file while its collector runs,
#                          as a failing disk would: the out file still comes in and is loaded
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
repo="$(cd "$here/../.." && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

usage() {
  echo "usage: loop.sh SERVER_DIR HOSTS_DIR [--hosts N] [--cycles N] [--cycle-seconds C]" \
    "[--programs DIR] [--science PROGRAM] [--ingest PROGRAM] [--db DB] [--damage K]" >&2
  exit 2
}
[ $# -ge 2 ] || usage
server_dir="$(cd "$1" && pwd)"
mkdir -p "$2"
hosts_dir="$(cd "$2" && pwd)"
shift 2
hosts=3 cycles=25 period=4 damage=0
programs="$repo/build-portable" science="$repo/build/science_app"
ingest="$repo/build/collector_ingest" db="$server_dir/collector.sqlite"
while [ $# -gt 0 ]; do
  [ $# -ge 2 ] || usage
  case "$1" in
    --hosts) hosts="$2" ;;
    --cycles) cycles="$2" ;;
    --cycle-seconds) period="$2" ;;
    --programs) programs="$2" ;;
    --science) science="$2" ;;
    --ingest) ingest="$2" ;;
    --db) db="$2" ;;
    --damage) damage="$2" ;;
    *) usage ;;
  esac
  shift 2
done
# shellcheck disable=SC1091  # written by start.sh
source "$server_dir/server.env"
say() { echo "loop.sh: $*" >&2; }
sql() {
  MYSQL_PWD="$DB_PASSWD" mariadb --no-defaults -h 127.0.0.1 -P "$DB_PORT" -u "$DB_USER" -N -B \
    "$DB_NAME" -e "$1"
}

# --- The project: the science application, then the collector as its operator deploys it -----
bash "$here/science_app.sh" "$server_dir" "$science" >&2
# The programs of a build of this machine may be dynamic: the hosts are this machine.
bundle="$(bash "$repo/scripts/package.sh" 1.00 --programs "$programs" --out "$server_dir/dist" \
  -c "$period" -n "$cycles" -a --allow-dynamic)"
bash "$here/deploy_collector.sh" "$server_dir" "$bundle" collector_1.00 "$db" "$ingest" >&2

# A volunteer's client reports a finished task at its next scheduler request, minutes or hours
# later, and the collector reads the task's final values meanwhile. The project makes these hosts
# wait 20 s between requests (the scheduler's reply asks for the delay); and a host holds at most
# two jobs per processor (the collector's among them), so that no host takes what the others
# wait for.
sed -i -e 's|<min_sendwork_interval>[0-9]*</min_sendwork_interval>|<min_sendwork_interval>20</min_sendwork_interval>|' \
  -e 's|^    </config>|        <max_wus_in_progress>2</max_wus_in_progress>\n    </config>|' \
  "$PROJECT_ROOT/config.xml"
jobs_made=0
: >"$hosts_dir/jobs.txt"
# make_jobs COUNT: COUNT more science jobs, each 3 s of processor time, sizes of their own.
make_jobs() {
  local i name input output
  for ((i = 0; i < $1; i++)); do
    jobs_made=$((jobs_made + 1))
    name="science_$jobs_made"
    input=$((1000 + 37 * jobs_made))
    output=$((2000 + 53 * jobs_made))
    bash "$here/science_work.sh" "$server_dir" "$name" 3 "$input" "$output"
    echo "$name 3 $input $output" >>"$hosts_dir/jobs.txt"
  done
}
make_jobs $((4 * hosts))

# --- The hosts ----------------------------------------------------------------------------
host_dirs=()
stop_hosts() {
  for dir in "${host_dirs[@]}"; do stop_client "$dir"; done
}
trap stop_hosts EXIT
for ((k = 1; k <= hosts; k++)); do
  dir="$hosts_dir/host$k"
  rm -rf "$dir"
  mkdir -p "$dir"
  host_dirs+=("$dir")
  start_client "$dir" "$HTTP_PORT"
  key=""
  find_key() {
    key="$(host_cmd "$dir" --create_account "$MASTER_URL" "host$k@example.invalid" "host${k}pass" \
      "host$k" | sed -n 's/^account key: //p')"
    [ -n "$key" ]
  }
  wait_until 60 "an account for host $k from $MASTER_URL" find_key
  host_cmd "$dir" --project_attach "$MASTER_URL" "$key"
  say "host $k in $dir attached"
done

log_has() { grep -q -- "$2" "$1/client.log"; }
collector_task() { sed -n 's/.*Starting task \(collector_[^ ]*\).*/\1/p' "$1/client.log" | head -n 1; }
collector_finished() {
  local task
  task="$(collector_task "$1")"
  [ -n "$task" ] && log_has "$1" "Computation for task $task finished"
}
any_task() { host_cmd "$1" --get_tasks 2>/dev/null | grep -q '^   name: '; }
# The time of the host's last scheduler request, in seconds since 1970 (0 before the first).
last_request() {
  local line
  line="$(grep 'Scheduler request completed' "$1/client.log" | tail -n 1)"
  [ -n "$line" ] || { echo 0; return; }
  date -d "$(cut -c 1-20 <<<"$line" | tr - ' ')" +%s
}
any_science() { host_cmd "$1" --get_tasks 2>/dev/null | grep -q '^   name: science_'; }

# The damage: the bytes of the collector's "cycle3" record, once its fourth cycle has begun,
# overwritten in place by as many X, as a failing disk would; the collector writes on after them.
damaged=0
damage_out_file() {
  local dir="$1" slot out line
  slot="$(grep -l 'collector_' "$dir"/slots/*/out 2>/dev/null | head -n 1)" || return 1
  slot="$(dirname "$slot")"
  out="$slot/$(sed -n 's:.*<soft_link>\(.*\)</soft_link>.*:\1:p' "$slot/out")"
  grep -q ' cycle4$' "$out" 2>/dev/null || return 1
  line="$(grep -b -m 1 ' cycle3$' "$out")"
  local offset="${line%%:*}" record="${line#*:}"
  head -c "${#record}" /dev/zero | tr '\0' X |
    dd of="$out" bs=1 seek="$offset" conv=notrunc status=none
  say "host $damage: the record \"$record\" of $out overwritten"
  damaged=1
}

# --- Until every collector has finished: science work for every host -----------------------
deadline=$((SECONDS + 3 * cycles * period + 600))
while :; do
  running=0
  for ((k = 1; k <= hosts; k++)); do
    dir="${host_dirs[k - 1]}"
    collector_finished "$dir" && continue
    running=$((running + 1))
    [ "$damage" != "$k" ] || [ "$damaged" = 1 ] || damage_out_file "$dir" || true
    # A host that heard "no work" backs off for minutes, and its collector, with no other task
    # running, holds its run open: a host without science work whose last request is 25 s old
    # (past the project's 20 s between requests) asks now.
    if ! any_science "$dir" && [ $(($(date +%s) - $(last_request "$dir"))) -ge 25 ]; then
      host_cmd "$dir" --project "$MASTER_URL" update >/dev/null 2>&1 || true
    fi
  done
  [ "$running" -gt 0 ] || break
  [ "$SECONDS" -lt "$deadline" ] || { say "gave up: the collectors did not finish (logs in $hosts_dir)"; exit 1; }
  # Jobs no host has yet: the transitioner makes a workunit's result a moment after create_work.
  waiting="$(sql "SELECT COUNT(*) FROM workunit w JOIN app a ON w.appid = a.id
                  WHERE a.name = 'science' AND NOT EXISTS
                    (SELECT 1 FROM result r WHERE r.workunitid = w.id AND r.server_state > 2)")"
  [ "$waiting" -ge $((2 * hosts)) ] || make_jobs "$hosts"
  sleep 0.5
done
say "every host's collector finished"

# --- Every host reports all it has; the project's daemon loads the out files ----------------
# A host that wants no more work reports each task as soon as it is uploaded.
for dir in "${host_dirs[@]}"; do
  host_cmd "$dir" --project "$MASTER_URL" nomorework
  host_cmd "$dir" --project "$MASTER_URL" update
done
all_reported() {
  for dir in "${host_dirs[@]}"; do ! any_task "$dir" || return 1; done
}
wait_until 600 "every host to report all its tasks" all_reported
for dir in "${host_dirs[@]}"; do
  task="$(collector_task "$dir")"
  over() { [ "$(sql "SELECT CONCAT(server_state, ' ', outcome) FROM result WHERE name = '$task'")" = "5 1" ]; }
  wait_until 60 "the project to hold $task as over and successful" over
done
collected() { [ -f "$db.collected" ] && [ "$(wc -l <"$db.collected")" -ge "$hosts" ]; }
wait_until 120 "collector_collect to load $hosts out files (log_$PROJECT_HOST/collector_collect.log)" \
  collected
stop_hosts
trap - EXIT

: >"$hosts_dir/hosts.txt"
for dir in "${host_dirs[@]}"; do
  task="$(collector_task "$dir")"
  host_id="$(sql "SELECT hostid FROM result WHERE name = '$task'")"
  file="$(sql "SELECT xml_doc_in FROM result WHERE name = '$task'" |
    grep -o '<name>[^<]*</name>' | sed 's|<name>\(.*\)</name>|\1|')"
  file="$(find "$PROJECT_ROOT/upload" -type f -name "$file")"
  echo "$dir $host_id $task $file" >>"$hosts_dir/hosts.txt"
done
say "done: $hosts hosts, $jobs_made science jobs; database $db"
