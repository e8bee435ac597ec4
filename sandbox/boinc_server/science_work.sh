#!/usr/bin/env bash
# Makes a job of the sandbox's science application (science_app.sh added it) on the project
# that start.sh brought up in DIR: workunit NAME, an input of INPUT_BYTES bytes, SECONDS of
# processor time to burn and an output of OUTPUT_BYTES bytes, due an hour after it is sent.
#   science_work.sh DIR NAME SECONDS INPUT_BYTES OUTPUT_BYTES
set -euo pipefail

[ $# -eq 5 ] || {
  echo "usage: science_work.sh DIR NAME SECONDS INPUT_BYTES OUTPUT_BYTES" >&2
  exit 2
}
# shellcheck disable=SC1091  # written by start.sh
source "$1/server.env"
name="$2" seconds="$3" input_bytes="$4" output_bytes="$5"
export PATH="/usr/bin:/usr/sbin:/bin:/sbin:$PATH" USER="${USER:-$(id -un)}"
cd "$PROJECT_ROOT"
input="$BOINC_SERVER_DIR/inputs/${name}_in"
mkdir -p "$(dirname "$input")"
head -c "$input_bytes" /dev/zero | tr '\0' 'i' >"$input"
bin/stage_file --copy "$input" >>"$BOINC_SERVER_DIR/science_work.log" 2>&1
bin/create_work --appname science --wu_name "$name" --delay_bound 3600 \
  --command_line "--seconds $seconds --inputs 1 --outputs $output_bytes" \
  "$(basename "$input")" >>"$BOINC_SERVER_DIR/science_work.log" 2>&1
