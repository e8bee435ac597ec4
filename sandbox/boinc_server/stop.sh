#!/usr/bin/env bash
# Stops the throw-away BOINC project that start.sh brought up in DIR, by the PIDs it recorded in
# DIR/server.env and in the project's pid folder, in the order that lets each part end cleanly:
# the project's daemons (its bin/stop), Apache (apache2 -k stop with the same configuration),
# then MariaDB. Waits until each process is gone. Harmless on a half-started or stopped server.
#   stop.sh DIR
# Exit status 1 when something had to be killed or would not stop in time.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

[ $# -eq 1 ] || { echo "usage: stop.sh DIR" >&2; exit 2; }
env_file="$1/server.env"
[ -f "$env_file" ] || { echo "stop.sh: no $env_file: nothing was started there" >&2; exit 2; }
PROJECT_ROOT="" PROJECT_HOST="" APACHE_CONF="" APACHE_PID=""
# shellcheck disable=SC1090  # written by start.sh
source "$env_file"
status=0

# Daemons: their PIDs are read before bin/stop, which removes the PID files.
pid_dir="$PROJECT_ROOT/pid_$PROJECT_HOST"
daemons=()
if [ -d "$pid_dir" ]; then
  for f in "$pid_dir"/*.pid; do
    [ -f "$f" ] || continue
    pid="$(cat "$f")"
    comm="$(cat "/proc/$pid/comm" 2>/dev/null)" || continue
    daemons+=("$pid:$comm")
  done
fi
if [ -x "$PROJECT_ROOT/bin/stop" ] && [ ${#daemons[@]} -gt 0 ]; then
  (cd "$PROJECT_ROOT" && PATH="/usr/bin:/usr/sbin:/bin:/sbin:$PATH" USER="${USER:-$(id -un)}" \
    bin/stop) >>"$BOINC_SERVER_DIR/daemons.log" 2>&1 ||
    echo "stop.sh: bin/stop failed (see $BOINC_SERVER_DIR/daemons.log); stopping by PID" >&2
  for d in "${daemons[@]}"; do
    wait_until 30 "daemon ${d#*:} (${d%%:*}) to end after bin/stop" \
      pid_gone "${d%%:*}" "${d#*:}" || stop_pid "${d%%:*}" "${d#*:}" 10 || status=1
  done
fi

# Apache: -k stop makes the parent stop its children before it ends itself.
if [ -n "$APACHE_CONF" ] && [ -z "$APACHE_PID" ] && [ -s "$(dirname "$APACHE_CONF")/apache2.pid" ]; then
  APACHE_PID="$(cat "$(dirname "$APACHE_CONF")/apache2.pid")"
fi
if pid_runs "$APACHE_PID" apache2; then
  apache2 -f "$APACHE_CONF" -k stop || echo "stop.sh: apache2 -k stop failed" >&2
  wait_until 30 "Apache ($APACHE_PID) to end" pid_gone "$APACHE_PID" apache2 ||
    stop_pid "$APACHE_PID" apache2 10 || status=1
fi

# MariaDB: by the PID sandbox/mariadb/start.sh wrote, which server.env repeats.
bash "$here/../mariadb/stop.sh" "$BOINC_SERVER_DIR/mariadb" || status=1

[ $status -eq 0 ] && echo "stop.sh: stopped the server in $BOINC_SERVER_DIR"
exit $status
