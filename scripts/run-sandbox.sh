#!/usr/bin/env bash
# Runs the collector's main job against a sandboxed local client: Debian's BOINC client is
# started on a free loopback port in a throw-away data folder, the collector runs a few short
# cycles standalone against it, and its output file is printed. Usage:
#   scripts/run-sandbox.sh [collector options, default: -c 5 -n 3]
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
root=$(mktemp -d /tmp/collector-sandbox-XXXXXX)
data="$root/boinc" work="$root/work"
mkdir -p "$data" "$work"
port=$(python3 scripts/free_port.py)
cat > "$data/cc_config.xml" <<XML
<cc_config><options>
  <no_gpus>1</no_gpus><no_opencl>1</no_opencl><no_info_fetch>1</no_info_fetch>
  <dont_contact_ref_site>1</dont_contact_ref_site><skip_cpu_benchmarks>1</skip_cpu_benchmarks>
  <dont_use_vbox>1</dont_use_vbox><dont_use_wsl>1</dont_use_wsl><suppress_net_info>1</suppress_net_info>
</options></cc_config>
XML
env -u http_proxy -u https_proxy -u HTTP_PROXY -u HTTPS_PROXY -u all_proxy -u ALL_PROXY \
  /usr/bin/boinc --dir "$data" --gui_rpc_port "$port" --skip_cpu_benchmarks --no_gpus \
  --no_info_fetch >"$root/client.log" 2>&1 &
client_pid=$!
trap 'kill "$client_pid" 2>/dev/null; wait "$client_pid" 2>/dev/null || true' EXIT
sleep 1
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(-c 5 -n 3)
echo "client on 127.0.0.1:$port in $data; collector in $work: collector -p $port -t $data ${args[*]}"
(cd "$work" && "$OLDPWD/build/collector" -p "$port" -t "$data" "${args[@]}")
echo "--- out"
cat "$work/out"
echo "--- stderr.txt"
cat "$work/stderr.txt"
