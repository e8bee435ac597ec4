#!/usr/bin/env bash
# The project's step that loads the collector's out files into the database. The collector goes
# to every host as a broadcast workunit, whose results BOINC neither validates nor assimilates:
# their out files stay in the project's upload/ folder, and this step hands them to
# collector_ingest. The bundle ships it as bin/collector_collect, run by the project's bin/start
# as a daemon (config.xml), from cron, or by hand:
#
#   collector_collect --db DB [--ingest PROGRAM] [--every SECONDS] [--project DIR]
#
#   --db DB          the collector's database (collector_ingest --db)
#   --ingest PROGRAM collector_ingest, where PATH does not find it
#   --every SECONDS  a pass every SECONDS, until SIGTERM (the daemon); without it, one pass
#   --project DIR    the project's folder (by default the folder above this program's bin/)
#
# A pass takes the collector's results that the project holds as over and successful
# (server_state 5, outcome 1: a client reports a result only once its upload is whole, so no
# file is read while it still grows), finds their files in upload/ (named in each result's
# <file_info>, in the folder that the name's hash picks) and loads those it has not loaded yet,
# with --accept-damaged: a damaged line is reported, on standard error and in the daemon's log,
# and the rest of its file loaded, as for every other file. A file is loaded once it is listed in
# DB.collected (one upload name a line); a file whose load failed (the database locked or full)
# is tried again at the next pass. A result uploaded twice is the same file, rewritten from its
# first byte with the same bytes by the upload handler: listed already, and collector_ingest
# knows a file by its content if it were handed again. The database account is read from the
# project's config.xml, and given to the MariaDB client in an option file, never on a command line.
# Exit status of one pass: 0, or 1 when a file could not be loaded; 2 for a usage error.
set -euo pipefail

# usage PROBLEM: the problem and the synopsis on standard error, exit status 2.
usage() {
  printf 'collector_collect: %s\nusage: collector_collect --db DB [--ingest PROGRAM] [--every SECONDS] [--project DIR]\n' \
    "$1" >&2
  exit 2
}
db="" ingest="collector_ingest" every="" project=""
while [ $# -gt 0 ]; do
  case "$1" in
    -h | --help)
      sed -n '/^#   collector_collect/,/^#   --project/s/^# \{0,3\}//p' "$0"
      exit 0
      ;;
    --db | --ingest | --every | --project) [ $# -ge 2 ] || usage "$1 needs a value" ;;&
    --db) db="$2" ;;
    --ingest) ingest="$2" ;;
    --every) every="$2" ;;
    --project) project="$2" ;;
    *) usage "unknown option $1" ;;
  esac
  shift 2
done
[ -n "$db" ] || usage "--db is needed"
[ -z "$every" ] || [[ "$every" =~ ^[1-9][0-9]*$ ]] ||
  usage "--every takes a whole number of seconds, not \"$every\""
[ -n "$project" ] || project="$(cd "$(dirname "$0")/.." && pwd)"
[ -f "$project/config.xml" ] || { echo "collector_collect: no config.xml in $project" >&2; exit 2; }
collected="$db.collected"

# config_value NAME: the text of <NAME> in the project's config.xml.
config_value() { sed -n "s:.*<$1>\(.*\)</$1>.*:\1:p" "$project/config.xml" | head -n 1; }
db_name="$(config_value db_name)"
db_user="$(config_value db_user)"
db_passwd="$(config_value db_passwd)"
db_host="$(config_value db_host)"
db_port=""
if [[ "$db_host" == *:* ]]; then
  db_port="${db_host##*:}"
  db_host="${db_host%:*}"
fi

# The account, as MariaDB's clients read an option file: the password on no command line.
account() {
  printf '[client]\nhost=%s\nuser=%s\npassword=%s\n' "${db_host:-localhost}" "$db_user" "$db_passwd"
  [ -z "$db_port" ] || printf 'port=%s\n' "$db_port"
}

# The file names of the finished results, one a line.
finished_files() {
  mariadb --defaults-file=<(account) -N -B "$db_name" -e \
    "SELECT r.xml_doc_in FROM result r JOIN app a ON r.appid = a.id
      WHERE a.name = 'collector' AND r.server_state = 5 AND r.outcome = 1 ORDER BY r.id" |
    { grep -o '<name>[^<]*</name>' || true; } | sed 's|<name>\(.*\)</name>|\1|'
}

one_pass() {
  local finished new files=() name file status=0 missing
  finished="$(finished_files)" || { echo "collector_collect: the project's database did not answer" >&2; return 1; }
  [ -n "$finished" ] || return 0
  touch "$collected"
  new="$(grep -vxF -f "$collected" <<<"$finished" || true)"
  [ -n "$new" ] || return 0
  # One listing of upload/, matched against the new names.
  while IFS= read -r file; do
    files+=("$file")
  done < <(find "$project/upload" -type f -print |
    awk -F/ 'NR == FNR { wanted[$0] = 1; next } $NF in wanted' <(printf '%s\n' "$new") - | sort)
  missing=$(($(wc -l <<<"$new") - ${#files[@]}))
  [ "$missing" -eq 0 ] ||
    echo "collector_collect: $missing finished results have no file in $project/upload" >&2
  [ ${#files[@]} -gt 0 ] || return 0
  # collector_ingest says on standard output which files it loaded, or had loaded before; a file
  # that is no out file (standard error) will not become one: both are done with.
  local said errors
  errors="$(mktemp)"
  said="$("$ingest" --accept-damaged --db "$db" "${files[@]}" 2>"$errors")" || status=1
  [ -z "$said" ] || printf '%s\n' "$said"
  cat "$errors" >&2
  said="$said"$'\n'"$(cat "$errors")"
  rm -f "$errors"
  for file in "${files[@]}"; do
    name="${file##*/}"
    if grep -qxF -e "$file: already loaded" <<<"$said" ||
      grep -q -F -e "$file: loaded lines " -e "$file: not an out file: " <<<"$said"; then
      printf '%s\n' "$name" >>"$collected"
    fi
  done
  return $status
}

if [ -z "$every" ]; then
  exec 9>>"$collected.lock"
  flock 9
  one_pass
  exit $?
fi
trap 'exit 0' TERM INT
while :; do
  (
    flock 9
    one_pass || echo "collector_collect: the pass failed; the next one tries again" >&2
  ) 9>>"$collected.lock"
  sleep "$every" &
  wait $! || true
done
