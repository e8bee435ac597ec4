#!/usr/bin/env bash
# Loads the out files of the collector's finished results on the project that start.sh brought
# up in DIR into the SQLite database DB, with collector_ingest. BOINC neither validates nor
# assimilates broadcast results, so their files stay in upload/: this is the project's own step
# that collects them, to be run by hand or from cron as often as wanted. It takes only the files
# of results the project holds as over and successful (server_state 5, outcome 1): a client
# reports a result only once its upload is whole, so no file is read while it still grows.
# Loading a file again adds nothing (collector_ingest knows a file by its content), so every run
# hands it every finished file; a file uploaded twice is the same content, loaded once.
#   collect_results.sh DIR DB
#   COLLECTOR_INGEST   the collector_ingest program (collector_ingest, from PATH)
# Exit status: collector_ingest's (0 when every file was loaded; damaged lines are reported on
# standard error and accepted, as an assimilator would).
set -euo pipefail

[ $# -eq 2 ] || { echo "usage: collect_results.sh DIR DB" >&2; exit 2; }
# shellcheck disable=SC1091  # written by start.sh
source "$1/server.env"
db="$2"
ingest="${COLLECTOR_INGEST:-collector_ingest}"

# A result's output file is named in its <file_info> (the result's name, a random part and _0,
# from the template's <OUTFILE_0/>), in the upload folder that the name's hash picks: one listing
# of upload/ is matched against the names. Only <file_info> holds a <name> in xml_doc_in.
finished="$(MYSQL_PWD="$DB_PASSWD" mariadb --no-defaults -h 127.0.0.1 -P "$DB_PORT" \
  -u "$DB_USER" -N -B "$DB_NAME" -e \
  "SELECT r.xml_doc_in FROM result r JOIN app a ON r.appid = a.id
    WHERE a.name = 'collector' AND r.server_state = 5 AND r.outcome = 1 ORDER BY r.id" |
  { grep -o '<name>[^<]*</name>' || true; } | sed 's|<name>\(.*\)</name>|\1|')"
if [ -z "$finished" ]; then
  echo "collect_results.sh: no finished collector result yet" >&2
  exit 0
fi
files=()
while IFS= read -r file; do
  files+=("$file")
done < <(find "$PROJECT_ROOT/upload" -type f -print |
  awk -F/ 'NR == FNR { wanted[$0] = 1; next } $NF in wanted' <(printf '%s\n' "$finished") - |
  sort)
missing=$(($(wc -l <<<"$finished") - ${#files[@]}))
[ "$missing" -eq 0 ] ||
  echo "collect_results.sh: $missing finished results have no file in upload/" >&2
[ ${#files[@]} -gt 0 ] || exit 0
"$ingest" --accept-damaged --db "$db" "${files[@]}"
