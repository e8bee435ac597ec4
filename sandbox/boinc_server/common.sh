# shellcheck shell=bash
# Sourced by start.sh and stop.sh: bounded waits and signals sent by PID, to processes whose name
# is still the one the sandbox started (a PID freed and taken by another program is left alone).

# wait_until SECONDS WHAT COMMAND...: runs COMMAND until it succeeds; fails saying WHAT it waited
# for when SECONDS pass first.
wait_until() {
  local seconds="$1" what="$2"
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "boinc_server: gave up after ${seconds}s waiting for $what" >&2
      return 1
    fi
    sleep 0.2
  done
}

# pid_runs PID NAME: PID is alive and its command is NAME (as /proc/PID/comm shows it: 15 chars).
pid_runs() {
  local comm
  [ -n "$1" ] && comm="$(cat "/proc/$1/comm" 2>/dev/null)" && [ "$comm" = "${2:0:15}" ]
}

pid_gone() { ! pid_runs "$1" "$2"; }

# stop_pid PID NAME SECONDS: SIGTERM, then waits SECONDS for it to go; SIGKILL if it does not
# (and fails, so that the caller knows the stop was not clean).
stop_pid() {
  local pid="$1" name="$2" seconds="$3"
  pid_runs "$pid" "$name" || return 0
  kill -TERM "$pid" 2>/dev/null || true
  if ! wait_until "$seconds" "$name ($pid) to end after SIGTERM" pid_gone "$pid" "$name"; then
    kill -KILL "$pid" 2>/dev/null || true
    wait_until 10 "$name ($pid) to end after SIGKILL" pid_gone "$pid" "$name" || true
    return 1
  fi
}

# free_port: a TCP port on 127.0.0.1 that nothing listens on just now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
