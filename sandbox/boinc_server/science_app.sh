#!/usr/bin/env bash
# Gives the project that start.sh brought up in DIR the sandbox's science application (PROGRAM,
# the build's science_app) as the application "science": one x86_64 Linux version in the plan
# class "sandbox" (plan_class_spec.xml), signed by update_versions, its job templates, and
# BOINC's trivial validator and sample assimilator (one result is enough). Harmless when the
# application is there already. science_work.sh then makes its jobs.
#   science_app.sh DIR PROGRAM
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

[ $# -eq 2 ] || { echo "usage: science_app.sh DIR PROGRAM" >&2; exit 2; }
# shellcheck disable=SC1091  # written by start.sh
source "$1/server.env"
program="$(cd "$(dirname "$2")" && pwd)/$(basename "$2")"
[ -x "$program" ] || { echo "science_app.sh: $2 is no program" >&2; exit 2; }
app=science
plan_class=sandbox
platform=x86_64-pc-linux-gnu
log="$BOINC_SERVER_DIR/science_app.log"
# BOINC's Python tools run `#!/usr/bin/env python` (Debian's python3 with MySQLdb) and read $USER.
export PATH="/usr/bin:/usr/sbin:/bin:/sbin:$PATH" USER="${USER:-$(id -un)}"
cd "$PROJECT_ROOT"
[ -d "apps/$app" ] && exit 0

# A plan class of the project's own, which every host with a processor satisfies: the scheduler
# reads plan_class_spec.xml at its first request for a version of a plan class.
cat >plan_class_spec.xml <<XML
<plan_classes>
    <plan_class>
        <name>$plan_class</name>
        <min_ncpus>1</min_ncpus>
    </plan_class>
</plan_classes>
XML
version_dir="apps/$app/1.0/${platform}__$plan_class"
mkdir -p "$version_dir"
cp "$program" "$version_dir/${app}_1.0_${platform}__$plan_class"
sed -i "s|^</boinc>|    <app>\n        <name>$app</name>\n        <user_friendly_name>Sandbox science</user_friendly_name>\n    </app>\n</boinc>|" \
  project.xml
bin/xadd >>"$log" 2>&1
# update_versions asks before it adds each version and before it first signs a file (a few "y"
# answers, not `yes |`, whose SIGPIPE pipefail would take for a failure); its PHP prints
# deprecation warnings.
bin/update_versions <<<"$(printf 'y\n%.0s' $(seq 1 20))" >>"$log" 2>&1

# One input file, opened as in0; one output, opened as out0 (the application's names). The
# command line (seconds to burn, output size) comes with each job.
cat >"templates/${app}_in" <<'XML'
<input_template>
    <file_info><number>0</number></file_info>
    <workunit>
        <file_ref><file_number>0</file_number><open_name>in0</open_name></file_ref>
        <target_nresults>1</target_nresults>
        <min_quorum>1</min_quorum>
        <rsc_fpops_est>1e10</rsc_fpops_est>
        <rsc_fpops_bound>1e13</rsc_fpops_bound>
    </workunit>
</input_template>
XML
cat >"templates/${app}_out" <<'XML'
<output_template>
    <file_info>
        <name><OUTFILE_0/></name>
        <generated_locally/>
        <upload_when_present/>
        <max_nbytes>10000000</max_nbytes>
        <url><UPLOAD_URL/></url>
    </file_info>
    <result>
        <file_ref><file_name><OUTFILE_0/></file_name><open_name>out0</open_name></file_ref>
    </result>
</output_template>
XML
sed -i "s|^    </daemons>|        <daemon><cmd>sample_trivial_validator -d 3 --app $app</cmd></daemon>\n        <daemon><cmd>sample_assimilator -d 3 --app $app</cmd></daemon>\n    </daemons>|" \
  config.xml
# New files (the version's, the templates) must be readable by the scheduler CGI.
chgrp -R www-data apps download templates plan_class_spec.xml
chmod -R g+rX apps download templates plan_class_spec.xml
# bin/start starts the daemons not running yet and leaves the others be.
bin/start >>"$BOINC_SERVER_DIR/daemons.log" 2>&1
for daemon in sample_trivial_validator sample_assimilator; do
  wait_until 30 "$daemon to run (see log_$PROJECT_HOST/$daemon.log)" daemon_runs "$daemon"
done
# The feeder loads applications and versions at start-up or when this file appears, which it
# deletes once read.
touch reread_db
wait_until 30 "the feeder to reread the database" test ! -e reread_db
echo "science_app.sh: application $app, version 1.0 $platform ($plan_class)"
