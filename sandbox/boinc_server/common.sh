# shellcheck shell=bash
# Sourced by the scripts of this folder: bounded waits and signals sent by PID, to processes whose name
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

# start_client CLIENT_DIR RPC_PORT: Debian's client in its own data folder, quiet, on loopback,
# with a GUI RPC password of its own (rpc_passwd) and its PID in client_pid; cmd talks to it and
# stop_client ends it, both through those and rpc_port.
start_client() {
  local client_dir="$1"
  rpc_port="$2"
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
}

cmd() { boinccmd --host "127.0.0.1:$rpc_port" --passwd "$rpc_passwd" "$@"; }
stop_client() {
  cmd --quit >/dev/null 2>&1 || true
  wait_until 30 "the client ($client_pid) to quit" pid_gone "$client_pid" boinc ||
    stop_pid "$client_pid" boinc 10 || true
}
