#!/usr/bin/env bash
# A check by hand, run by no test suite yet: attaches Debian's real BOINC client, in CLIENT_DIR
# (made if missing) with its GUI RPC on 127.0.0.1:RPC_PORT, to the project that start.sh brought
# up in SERVER_DIR and on which deploy_collector.sh made a broadcast workunit whose command line
# names RPC_PORT (scripts/package.sh -p). Waits until the client has run the collector's task,
# uploaded its out file and reported it, and the project holds the result as over and
# successful; then loads it into the SQLite database DB with collect_results.sh and stops the
# client by its PID. Beside the collector the host runs jobs of BOINC's example application
# (example_app.sh): the collector ends its run only while another task runs. Each run attaches under a new account, as a host that joins later would.
#   collector_run.sh SERVER_DIR CLIENT_DIR RPC_PORT DB
#   COLLECTOR_INGEST   passed on to collect_results.sh
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

[ $# -eq 4 ] || { echo "usage: collector_run.sh SERVER_DIR CLIENT_DIR RPC_PORT DB" >&2; exit 2; }
# shellcheck disable=SC1091  # written by start.sh
source "$1/server.env"
mkdir -p "$2"
client_dir="$(cd "$2" && pwd)"
rpc_port="$3"
db="$4"
start_client "$client_dir" "$rpc_port"
trap stop_client EXIT
wait_until 30 "the client's GUI RPC on 127.0.0.1:$rpc_port" cmd --get_cc_status

account_key=""
user="collector$(od -An -N4 -tx1 /dev/urandom | tr -d ' \n')"
find_key() {
  account_key="$(cmd --create_account "$MASTER_URL" "$user@example.invalid" "${user}pass" "$user" |
    sed -n 's/^account key: //p')"
  [ -n "$account_key" ]
}
wait_until 60 "an account from $MASTER_URL" find_key
cmd --project_attach "$MASTER_URL" "$account_key"

log_has() { grep -q "$1" "$client_dir/client.log"; }
wait_until 120 "the client to start the collector's task" log_has 'Starting task collector_'
task="$(sed -n 's/.*Starting task \(collector_[^ ]*\).*/\1/p' "$client_dir/client.log" | head -n 1)"
# The collector holds its run open past its last cycle while its own task is the only one the
# client runs (it would have seen nothing): as long as it runs, the host has a job of BOINC's
# example application, a new one whenever the last has finished.
jobs=0
next_job() {
  jobs=$((jobs + 1))
  bash "$here/example_app.sh" "$BOINC_SERVER_DIR" "example_${user}_$jobs" "$user" >/dev/null
  cmd --project "$MASTER_URL" update
}
collector_finished() {
  log_has "Computation for task $task finished" && return 0
  if log_has "Computation for task example_${user}_${jobs}_0 finished"; then next_job; fi
  return 1
}
next_job
wait_until 900 "the client to finish $task" collector_finished
# Then its upload and its report.
over() {
  [ "$(MYSQL_PWD="$DB_PASSWD" mariadb --no-defaults -h 127.0.0.1 -P "$DB_PORT" -u "$DB_USER" \
        -N -B "$DB_NAME" -e "SELECT CONCAT(server_state, ' ', outcome) FROM result
                             WHERE name = '$task'")" = "5 1" ]
}
wait_until 120 "the project to hold $task as over and successful" over
grep -E "Starting task|Computation for task|upload of|Reporting" "$client_dir/client.log"
grep -F "$task" "$PROJECT_ROOT/log_$PROJECT_HOST/file_upload_handler.log"
bash "$here/collect_results.sh" "$BOINC_SERVER_DIR" "$db"
