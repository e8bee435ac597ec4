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
rpc_passwd="$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')"
printf '%s\n' "$rpc_passwd" >"$client_dir/gui_rpc_auth.cfg"
# Quiet and on loopback: no information fetch, no reference site, no GPU probing.
cat >"$client_dir/cc_config.xml" <<'XML'
<cc_config><options>
  <no_gpus>1</no_gpus><no_opencl>1</no_opencl><no_info_fetch>1</no_info_fetch>
  <dont_contact_ref_site>1</dont_contact_ref_site><skip_cpu_benchmarks>1</skip_cpu_benchmarks>
  <report_results_immediately>1</report_results_immediately><suppress_net_info>1</suppress_net_info>
</options></cc_config>
XML
# Tasks run on a busy shared machine too.
cat >"$client_dir/global_prefs_override.xml" <<'XML'
<global_preferences>
  <run_on_batteries>1</run_on_batteries><run_if_user_active>1</run_if_user_active>
  <suspend_cpu_usage>0</suspend_cpu_usage><idle_time_to_run>0</idle_time_to_run>
  <cpu_usage_limit>100</cpu_usage_limit><max_ncpus_pct>100</max_ncpus_pct>
</global_preferences>
XML

env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
  boinc --dir "$client_dir" --gui_rpc_port "$rpc_port" --allow_multiple_clients --no_gpus \
  --skip_cpu_benchmarks --no_info_fetch </dev/null >"$client_dir/client.log" 2>&1 &
client_pid=$!
cmd() { boinccmd --host "127.0.0.1:$rpc_port" --passwd "$rpc_passwd" "$@"; }
stop_client() {
  cmd --quit >/dev/null 2>&1 || true
  wait_until 30 "the client ($client_pid) to quit" pid_gone "$client_pid" boinc ||
    stop_pid "$client_pid" boinc 10 || true
}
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
