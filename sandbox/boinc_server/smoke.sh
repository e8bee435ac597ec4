#!/usr/bin/env bash
# A check by hand, run by no test suite: attaches Debian's real BOINC client (a host in its own
# network namespace, common.sh) to the project that start.sh brought up in SERVER_DIR and waits
# until the client has fetched the project's master page and had a scheduler reply ("no work" is
# enough). The client lives in CLIENT_DIR (made if missing) and is stopped, by its PID, on the way
# out.
#   smoke.sh SERVER_DIR CLIENT_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

[ $# -eq 2 ] || { echo "usage: smoke.sh SERVER_DIR CLIENT_DIR" >&2; exit 2; }
# shellcheck disable=SC1091  # written by start.sh
source "$1/server.env"
mkdir -p "$2"
client_dir="$(cd "$2" && pwd)"
start_client "$client_dir" "$HTTP_PORT"
trap 'stop_client "$client_dir"' EXIT

account_key=""
find_key() {
  account_key="$(host_cmd "$client_dir" --create_account "$MASTER_URL" smoke@example.invalid \
    smokepass smoke | sed -n 's/^account key: //p')"
  [ -n "$account_key" ]
}
wait_until 60 "an account from $MASTER_URL" find_key
echo "smoke.sh: account key $account_key"
host_cmd "$client_dir" --project_attach "$MASTER_URL" "$account_key"

log_has() { grep -q "$1" "$client_dir/client.log"; }
wait_until 120 "the client to read the master page" log_has 'Master file download succeeded'
wait_until 120 "the client's scheduler reply" log_has 'Scheduler request completed'
grep -E 'Master file download|Sending scheduler request|Scheduler request completed|Project communication|No tasks|Requesting new tasks' \
  "$client_dir/client.log"
echo "smoke.sh: the client got the master page and a scheduler reply from $MASTER_URL"
