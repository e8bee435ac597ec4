# shellcheck shell=bash
# Sourced by the scripts of this folder and of ../mariadb: bounded waits and signals sent by PID,
# to processes whose name is still the one the sandbox started (a PID freed and taken by another
# program is left alone).

# wait_until SECONDS WHAT COMMAND...: runs COMMAND until it succeeds; fails saying WHAT it waited
# for when SECONDS pass first (its message starts with $log_name, boinc_server by default).
wait_until() {
  local seconds="$1" what="$2"
  shift 2
  local deadline=$((SECONDS + seconds))
  until "$@" >/dev/null 2>&1; do
    if [ "$SECONDS" -ge "$deadline" ]; then
      echo "${log_name:-boinc_server}: gave up after ${seconds}s waiting for $what" >&2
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

# daemon_runs NAME: the project's daemon NAME, as bin/start started it, runs: the PID in its PID
# file is alive and NAME is in its command line (a script's process is named after its
# interpreter). Needs PROJECT_ROOT and PROJECT_HOST (server.env).
daemon_runs() {
  local pid
  pid="$(cat "$PROJECT_ROOT/pid_$PROJECT_HOST/$1.pid" 2>/dev/null)" &&
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -qw -- "$1"
}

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

# A host of the sandbox: Debian's client in its own data folder and its own network namespace,
# as on a volunteer's machine: its loopback is its own, so every host has its GUI RPC on the
# standard port 31416 (the collector's workunit names no port) and sees no other host's client.
# The project's web server, on the machine's loopback, is reached through a bridge of two socat
# processes: one in the host's namespace listening on 127.0.0.1:HTTP_PORT (the project's URLs
# stay as they are), one outside connecting to the real 127.0.0.1:HTTP_PORT, joined by a unix
# socket in the data folder. Nothing leaves loopback.
#
# start_client CLIENT_DIR HTTP_PORT: starts the host, quiet, with a GUI RPC password of its own
# (CLIENT_DIR/gui_rpc_auth.cfg); the PIDs go to CLIENT_DIR/client.pid and bridge_*.pid.
# host_cmd CLIENT_DIR ARGS... runs boinccmd against it; stop_client CLIENT_DIR ends it all.
start_client() {
  local client_dir="$1" http_port="$2"
  od -An -N8 -tx1 /dev/urandom | tr -d ' \n' >"$client_dir/gui_rpc_auth.cfg"
  # Quiet and on loopback: no information fetch, no reference site, no GPU probing.
  cat >"$client_dir/cc_config.xml" <<'XML'
<cc_config><options>
  <no_gpus>1</no_gpus><no_opencl>1</no_opencl><no_info_fetch>1</no_info_fetch>
  <dont_contact_ref_site>1</dont_contact_ref_site><skip_cpu_benchmarks>1</skip_cpu_benchmarks>
  <suppress_net_info>1</suppress_net_info>
</options></cc_config>
XML
  # Tasks run on a busy shared machine too. A small work buffer, as a volunteer keeps one: the
  # host asks for several jobs at once (a project caps how many one host holds), and keeps a
  # finished task until its next scheduler request.
  cat >"$client_dir/global_prefs_override.xml" <<'XML'
<global_preferences>
  <run_on_batteries>1</run_on_batteries><run_if_user_active>1</run_if_user_active>
  <suspend_cpu_usage>0</suspend_cpu_usage><idle_time_to_run>0</idle_time_to_run>
  <cpu_usage_limit>100</cpu_usage_limit><max_ncpus_pct>100</max_ncpus_pct>
  <work_buf_min_days>0.01</work_buf_min_days><work_buf_additional_days>0</work_buf_additional_days>
</global_preferences>
XML
  local socket="$client_dir/http_bridge.sock"
  rm -f "$socket"
  socat "UNIX-LISTEN:$socket,fork,mode=600" "TCP:127.0.0.1:$http_port" </dev/null \
    >"$client_dir/bridge.log" 2>&1 &
  echo $! >"$client_dir/bridge_out.pid"
  wait_until 10 "the bridge's socket $socket" test -S "$socket"
  # unshare execs the shell, which execs the client: client.pid is the client's PID.
  env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
    unshare --net -- bash -c '
      ip link set lo up
      socat "TCP-LISTEN:$1,bind=127.0.0.1,fork,reuseaddr" "UNIX-CONNECT:$2" </dev/null \
        >>"$3/bridge.log" 2>&1 &
      echo $! >"$3/bridge_in.pid"
      exec boinc --dir "$3" --allow_multiple_clients --no_gpus --skip_cpu_benchmarks \
        --no_info_fetch </dev/null >"$3/client.log" 2>&1' \
    bridge "$http_port" "$socket" "$client_dir" &
  echo $! >"$client_dir/client.pid"
  wait_until 30 "the client's GUI RPC in $client_dir (see client.log)" \
    host_cmd "$client_dir" --get_cc_status
}

host_cmd() {
  local client_dir="$1"
  shift
  nsenter --net="/proc/$(cat "$client_dir/client.pid")/ns/net" \
    boinccmd --host 127.0.0.1 --passwd "$(cat "$client_dir/gui_rpc_auth.cfg")" "$@"
}

stop_client() {
  local client_dir="$1" pid
  pid="$(cat "$client_dir/client.pid" 2>/dev/null)" || return 0
  if pid_runs "$pid" boinc; then
    host_cmd "$client_dir" --quit >/dev/null 2>&1 || true
    wait_until 30 "the client ($pid) to quit" pid_gone "$pid" boinc || stop_pid "$pid" boinc 10 || true
  fi
  for bridge in bridge_in bridge_out; do
    stop_pid "$(cat "$client_dir/$bridge.pid" 2>/dev/null)" socat 10 || true
  done
}
