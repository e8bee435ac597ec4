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
start_client "$client_dir" "$rpc_port"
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
