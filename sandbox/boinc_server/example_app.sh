#!/usr/bin/env bash
# Gives the project that start.sh brought up in DIR BOINC's own example application (uc2, which
# writes its input upper-cased; built from BOINC's tree against its libraries) and one job of it,
# WU_NAME, whose input is TEXT. The first call adds the application, its x86_64 Linux version,
# its job templates and a trivial validator and an assimilator (one result is enough); later calls
# add only the job. The assimilator writes the canonical output to PROJECT_ROOT/sample_results/WU_NAME.
#   example_app.sh DIR WU_NAME TEXT
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

[ $# -eq 3 ] || { echo "usage: example_app.sh DIR WU_NAME TEXT" >&2; exit 2; }
# shellcheck disable=SC1091  # written by start.sh
source "$1/server.env"
wu_name="$2"
app=example_app
platform=x86_64-pc-linux-gnu
# BOINC's Python tools run `#!/usr/bin/env python` (Debian's python3 with MySQLdb) and read $USER.
export PATH="/usr/bin:/usr/sbin:/bin:/sbin:$PATH" USER="${USER:-$(id -un)}"
cd "$PROJECT_ROOT"
daemon_runs() { pid_runs "$(cat "pid_$PROJECT_HOST/$1.pid" 2>/dev/null)" "$1"; }

if [ ! -d "apps/$app" ]; then
  version_dir="apps/$app/1.0/$platform"
  mkdir -p "$version_dir"
  g++ -O1 -I"$BOINC_TREE" -I"$BOINC_TREE/api" -I"$BOINC_TREE/lib" \
    "$BOINC_TREE/samples/example_app/uc2.cpp" -o "$version_dir/${app}_1.0_$platform" \
    "$BOINC_TREE/api/libboinc_api.a" "$BOINC_TREE/lib/libboinc.a" -lpthread
  sed -i "s|^</boinc>|    <app>\n        <name>$app</name>\n        <user_friendly_name>Upper case</user_friendly_name>\n    </app>\n</boinc>|" \
    project.xml
  bin/xadd >>"$BOINC_SERVER_DIR/example_app.log" 2>&1
  # update_versions asks before it adds each version (a few "y" answers, not `yes |`, whose
  # SIGPIPE pipefail would take for a failure); its PHP prints deprecation warnings.
  bin/update_versions <<<"$(printf 'y\n%.0s' 1 2 3 4 5 6 7 8)" \
    >>"$BOINC_SERVER_DIR/example_app.log" 2>&1
  cat >"templates/${app}_in" <<'XML'
<input_template>
  <file_info><number>0</number></file_info>
  <workunit>
    <file_ref><file_number>0</file_number><open_name>in</open_name></file_ref>
    <target_nresults>1</target_nresults>
    <min_quorum>1</min_quorum>
    <rsc_fpops_est>1e10</rsc_fpops_est>
    <rsc_fpops_bound>1e12</rsc_fpops_bound>
  </workunit>
</input_template>
XML
  cat >"templates/${app}_out" <<'XML'
<output_template>
  <file_info>
    <name><OUTFILE_0/></name>
    <generated_locally/>
    <upload_when_present/>
    <max_nbytes>1000000</max_nbytes>
    <url><UPLOAD_URL/></url>
  </file_info>
  <result>
    <file_ref><file_name><OUTFILE_0/></file_name><open_name>out</open_name></file_ref>
  </result>
</output_template>
XML
  sed -i "s|^    </daemons>|        <daemon><cmd>sample_trivial_validator -d 3 --app $app</cmd></daemon>\n        <daemon><cmd>sample_assimilator -d 3 --app $app</cmd></daemon>\n    </daemons>|" \
    config.xml
  # New files (the version's, the templates) must be readable by the scheduler CGI.
  chgrp -R www-data apps download templates
  chmod -R g+rX apps download templates
  # bin/start starts the daemons not running yet and leaves the others be.
  bin/start >>"$BOINC_SERVER_DIR/daemons.log" 2>&1
  for daemon in sample_trivial_validator sample_assimilator; do
    wait_until 30 "$daemon to run (see log_$PROJECT_HOST/$daemon.log)" daemon_runs "$daemon"
  done
  # The feeder loads applications and versions at start-up or when this file appears, which it
  # deletes once read.
  touch reread_db
  wait_until 30 "the feeder to reread the database" test ! -e reread_db
fi

input="$BOINC_SERVER_DIR/$wu_name.in"
printf '%s\n' "$3" >"$input"
bin/stage_file --copy "$input" >>"$BOINC_SERVER_DIR/example_app.log" 2>&1
bin/create_work --appname "$app" --wu_name "$wu_name" "$(basename "$input")" \
  >>"$BOINC_SERVER_DIR/example_app.log" 2>&1
echo "example_app.sh: job $wu_name created"
