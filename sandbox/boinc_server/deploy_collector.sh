#!/usr/bin/env bash
# Deploys the collector's bundle (scripts/package.sh's output folder, BUNDLE) on the project that
# start.sh brought up in DIR, as the bundle's README.txt tells an operator, and makes WU_NAME, a
# broadcast workunit: every host that asks the scheduler for work, now or after it joins, gets
# one result of it, and never a second. The first call adds the application (project.xml,
# bin/xadd) and turns broadcast assignments on (config.xml); every call adds the bundle's
# versions that are new (bin/update_versions signs them with the project's code-signing key, as
# make_project made it) and its templates. BOINC neither validates nor assimilates broadcast
# results: the bundle's bin/collector_collect, installed as one of the project's daemons, loads
# their out files into the SQLite database DB with the collector_ingest program INGEST.
#   deploy_collector.sh DIR BUNDLE WU_NAME DB INGEST
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

[ $# -eq 5 ] || { echo "usage: deploy_collector.sh DIR BUNDLE WU_NAME DB INGEST" >&2; exit 2; }
# shellcheck disable=SC1091  # written by start.sh
source "$1/server.env"
bundle="$(cd "$2" && pwd)"
wu_name="$3"
absolute() { echo "$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"; }
db="$(absolute "$4")"
ingest="$(absolute "$5")"
log="$BOINC_SERVER_DIR/deploy_collector.log"
for part in project.xml config_snippet.xml templates/collector_in templates/collector_out \
  bin/collector_collect; do
  [ -f "$bundle/$part" ] || { echo "deploy_collector.sh: no $part in $bundle" >&2; exit 2; }
done
# BOINC's Python tools run `#!/usr/bin/env python` (Debian's python3 with MySQLdb) and read $USER.
export PATH="/usr/bin:/usr/sbin:/bin:/sbin:$PATH" USER="${USER:-$(id -un)}"
cd "$PROJECT_ROOT"

# insert_before FILE END PART: PART (its XML comments left out) goes into FILE before the last
# END tag, each line indented one step more than that tag.
insert_before() {
  python3 - "$@" <<'PY'
import re, sys, textwrap
path, end_tag, part_path = sys.argv[1:]
part = textwrap.dedent(re.sub(r"<!--.*?-->", "", open(part_path).read(), flags=re.S))
text = open(path).read()
end = text.rindex(end_tag)
line_start = text.rfind("\n", 0, end) + 1
indent = text[line_start:end] + "    "
lines = "".join(indent + line.rstrip() + "\n" for line in part.splitlines() if line.strip())
open(path, "w").write(text[:line_start] + lines + text[line_start:])
PY
}

# The bundle's <app> goes into the project's project.xml, once.
if ! grep -q '<name>collector</name>' project.xml; then
  sed -n '/<app>/,/<\/app>/p' "$bundle/project.xml" >"$BOINC_SERVER_DIR/collector_app.xml"
  insert_before project.xml '</boinc>' "$BOINC_SERVER_DIR/collector_app.xml"
  bin/xadd >>"$log" 2>&1
fi
# 7.20.5's xadd takes an application's name and user-friendly name only: the flag that lets the
# collector run beside tasks that fill every CPU goes into the app table by hand
# (the scheduler sends it with the application; the feeder reads it on reread_db).
if grep -q '<non_cpu_intensive>1</non_cpu_intensive>' "$bundle/project.xml"; then
  MYSQL_PWD="$DB_PASSWD" mariadb --no-defaults -h 127.0.0.1 -P "$DB_PORT" -u "$DB_USER" \
    "$DB_NAME" -e "UPDATE app SET non_cpu_intensive = 1 WHERE name = 'collector'"
fi

# The snippet's elements go inside <config>, once. The scheduler CGI reads config.xml at every
# request; the feeder loads broadcast assignments at start-up and on reread_db.
if ! grep -q '<enable_assignment_multi>' config.xml; then
  insert_before config.xml '</config>' "$bundle/config_snippet.xml"
fi

# Versions: 7.20.5's update_versions reads apps/APP/VERSION/PLATFORM/; the bundle's folder
# collector_VERSION_PLATFORM goes there, when it is not there yet. update_versions asks before
# it adds each version and before it first signs a file with keys/code_sign_private (a few "y"
# answers, not `yes |`, whose SIGPIPE pipefail would take for a failure); its PHP prints
# deprecation warnings.
for folder in "$bundle"/apps/collector/collector_*_*/; do
  folder="${folder%/}"
  name="$(basename "$folder")"
  name="${name#collector_}"
  target="apps/collector/${name%%_*}/${name#*_}"
  [ -e "$target" ] && continue
  mkdir -p "$(dirname "$target")"
  cp -r "$folder" "$target"
done
bin/update_versions <<<"$(printf 'y\n%.0s' $(seq 1 20))" >>"$log" 2>&1
cp "$bundle/templates/collector_in" "$bundle/templates/collector_out" templates/

# New files (the versions', the templates) must be readable by the scheduler CGI.
chgrp -R www-data apps download templates
chmod -R g+rX apps download templates

# The step that loads finished results, as a daemon of the project, once.
if ! grep -q '<cmd>collector_collect ' config.xml; then
  install -m 0755 "$bundle/bin/collector_collect" bin/collector_collect
  sed -i "s|^    </daemons>|        <daemon><cmd>collector_collect --every 10 --db $db --ingest $ingest</cmd></daemon>\n    </daemons>|" \
    config.xml
  bin/start >>"$BOINC_SERVER_DIR/daemons.log" 2>&1
  wait_until 30 "collector_collect to run (see log_$PROJECT_HOST/collector_collect.log)" \
    daemon_runs collector_collect
fi

bin/create_work --appname collector --broadcast --wu_name "$wu_name" >>"$log" 2>&1
# The feeder deletes the file once it has reloaded applications, versions and assignments.
touch reread_db
wait_until 60 "the feeder to reread the database (see log_$PROJECT_HOST/feeder.log)" \
  test ! -e reread_db
echo "deploy_collector.sh: broadcast workunit $wu_name created"
