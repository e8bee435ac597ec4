#!/usr/bin/env bash
# Stops the MariaDB server that start.sh started in DIR, by the PID it wrote to DIR/mariadbd.pid,
# and waits until the process has ended: SIGTERM, on which mariadbd shuts down cleanly, then
# SIGKILL after 60 seconds. Harmless when nothing runs there. The folder is left as it is.
#   stop.sh DIR
# Exit status 1 when the server had to be killed.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../boinc_server/common.sh
log_name=mariadb
source "$here/../boinc_server/common.sh"

[ $# -eq 1 ] || { echo "usage: stop.sh DIR" >&2; exit 2; }
stop_pid "$(cat "$1/mariadbd.pid" 2>/dev/null)" mariadbd 60
