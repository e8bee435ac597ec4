#!/usr/bin/env bash
# A check by hand, run by no test suite: attaches Debian's real BOINC client to the project that
# start.sh brought up in SERVER_DIR and waits until the client has fetched the project's master
# page and had a scheduler reply ("no work" is enough). The client lives in CLIENT_DIR (made if
# missing) and is stopped, by its PID, on the way out. With WU_NAME (a job that example_app.sh
# made), it also waits until the client has run and reported the job and the project has
# validated and assimilated it, and prints the job's output.
#   smoke.sh SERVER_DIR CLIENT_DIR [WU_NAME]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

[ $# -eq 2 ] || [ $# -eq 3 ] || { echo "usage: smoke.sh SERVER_DIR CLIENT_DIR [WU_NAME]" >&2; exit 2; }
wu_name="${3:-}"
# shellcheck disable=SC1091  # written by start.sh
source "$1/server.env"
mkdir -p "$2"
client_dir="$(cd "$2" && pwd)"
rpc_port="$(free_port)"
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
find_key() {
  account_key="$(cmd --create_account "$MASTER_URL" smoke@example.invalid smokepass smoke |
    sed -n 's/^account key: //p')"
  [ -n "$account_key" ]
}
wait_until 60 "an account from $MASTER_URL" find_key
echo "smoke.sh: account key $account_key"
cmd --project_attach "$MASTER_URL" "$account_key"

log_has() { grep -q "$1" "$client_dir/client.log"; }
wait_until 120 "the client to read the master page" log_has 'Master file download succeeded'
wait_until 120 "the client's scheduler reply" log_has 'Scheduler request completed'
grep -E 'Master file download|Sending scheduler request|Scheduler request completed|Project communication|No tasks|Requesting new tasks' \
  "$client_dir/client.log"
echo "smoke.sh: the client got the master page and a scheduler reply from $MASTER_URL"

[ -n "$wu_name" ] || exit 0
wait_until 300 "the client to report $wu_name" log_has "Reporting 1 completed tasks"
# assimilate_state 2: the assimilator is done with the workunit.
assimilated() {
  [ "$(mariadb --no-defaults --socket="$DB_SOCKET" -u root "$DB_NAME" -N \
        -e "SELECT assimilate_state FROM workunit WHERE name = '$wu_name'")" = 2 ]
}
wait_until 120 "the project to assimilate $wu_name" assimilated
grep -E "Starting task|Computation for task|Finished upload|Reporting 1 completed" "$client_dir/client.log"
mariadb --no-defaults --socket="$DB_SOCKET" -u root "$DB_NAME" -e \
  "SELECT r.name, r.server_state, r.outcome, r.validate_state, w.assimilate_state
     FROM result r JOIN workunit w ON r.workunitid = w.id WHERE w.name = '$wu_name'"
echo "smoke.sh: $wu_name's output, as the assimilator kept it:"
cat "$PROJECT_ROOT/sample_results/$wu_name"
