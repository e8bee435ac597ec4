#!/usr/bin/env bash
# Starts a throw-away MariaDB server in the folder DIR for the tests and the sandbox: its data in
# DIR/data, its unix socket DIR/mariadbd.sock, its log DIR/error.log, and the PID of mariadbd in
# DIR/mariadbd.pid (written here, from the process this script started, for stop.sh). No option
# file is read (--no-defaults) and nothing is started through systemd. Without --port the server
# has no TCP at all; with it, it listens on 127.0.0.1:N only. Returns once the server answers;
# prints nothing but errors.
#   start.sh DIR [--port N]
# The database is made by mariadb-install-db when DIR/data is missing: its root account, and the
# account of the user who runs this script, log in by the socket's peer credentials (unix_socket)
# without a password. A server already running in DIR is an error.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=../boinc_server/common.sh
log_name=mariadb
source "$here/../boinc_server/common.sh"

usage() { echo "usage: start.sh DIR [--port N]" >&2; exit 2; }
[ $# -ge 1 ] || usage
dir_arg="$1"
shift
network=(--skip-networking)
while [ $# -gt 0 ]; do
  case "$1" in
    --port)
      [ $# -ge 2 ] && [[ "$2" =~ ^[0-9]+$ ]] || usage
      network=(--bind-address=127.0.0.1 --port="$2")
      shift 2 ;;
    *) usage ;;
  esac
done
mkdir -p "$dir_arg"
dir="$(cd "$dir_arg" && pwd)"
pid_file="$dir/mariadbd.pid"
socket="$dir/mariadbd.sock"
if pid_runs "$(cat "$pid_file" 2>/dev/null)" mariadbd; then
  echo "mariadb: a server runs in $dir already (PID $(cat "$pid_file"); stop.sh $dir first)" >&2
  exit 2
fi
# A unix socket's path holds at most 107 bytes.
if [ ${#socket} -gt 107 ]; then
  echo "mariadb: the socket path $socket is longer than 107 bytes: choose a shorter DIR" >&2
  exit 2
fi

# mariadbd refuses to run as root unless --user names root; as anyone else it runs as them.
user="$(id -un)"
if [ ! -d "$dir/data" ]; then
  if ! mariadb-install-db --no-defaults --user="$user" --datadir="$dir/data" \
    >"$dir/install.log" 2>&1; then
    echo "mariadb: mariadb-install-db failed: see $dir/install.log" >&2
    rm -rf "$dir/data"
    exit 1
  fi
fi
# The server's own PID file goes elsewhere: DIR/mariadbd.pid is the PID this script started.
mariadbd --no-defaults --user="$user" --datadir="$dir/data" --socket="$socket" \
  --pid-file="$dir/data/mariadbd.pid" "${network[@]}" --log-error="$dir/error.log" \
  </dev/null >/dev/null 2>&1 &
pid=$!
echo "$pid" >"$pid_file"
# mariadb-admin ping succeeds once the server accepts connections, whoever is allowed in.
answers() {
  mariadb-admin --no-defaults --socket="$socket" -u root ping >/dev/null 2>&1
}
deadline=$((SECONDS + 60))
until answers; do
  if ! pid_runs "$pid" mariadbd; then
    echo "mariadb: mariadbd ended before it answered: see $dir/error.log" >&2
    exit 1
  fi
  if [ "$SECONDS" -ge "$deadline" ]; then
    echo "mariadb: gave up after 60s waiting for mariadbd to answer on $socket" \
      "(see $dir/error.log); stopping it" >&2
    stop_pid "$pid" mariadbd 30 || true
    exit 1
  fi
  sleep 0.1
done
