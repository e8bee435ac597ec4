#!/usr/bin/env bash
# Brings up a throw-away BOINC project on loopback in the folder DIR: its own MariaDB (own datadir,
# unix socket, 127.0.0.1 only), the project made by BOINC's make_project, a private Apache serving
# its master page, scheduler CGI and download folder, and the project's daemons. Nothing is
# started through systemd and nothing listens beyond 127.0.0.1. Builds BOINC's server first when
# it is not built yet (scripts/build-boinc-server.sh; its exit status 3, no sources, passes on).
#   start.sh DIR      DIR is made if missing and must not hold a project already
# Writes DIR/server.env (shell assignments: ports, URLs, the database account, the PIDs), which
# stop.sh and the tests read; on failure, stops whatever it had started.
#   BOINC_PROJECT_NAME   the project's short name, in its URLs and database name (sandbox)
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
# shellcheck source=common.sh
source "$here/common.sh"

[ $# -eq 1 ] || { echo "usage: start.sh DIR" >&2; exit 2; }
mkdir -p "$1"
dir="$(cd "$1" && pwd)"
env_file="$dir/server.env"
if [ -e "$env_file" ]; then
  echo "start.sh: $env_file exists: a server was started there (stop.sh $dir first)" >&2
  exit 2
fi

# The build shows its progress (minutes, the first time) as it goes; its last line names the tree.
# (Not `tee /dev/stderr`: reopening the path truncates a standard error that is a file.)
pass_on() { while IFS= read -r line; do printf '%s\n' "$line" >&2; printf '%s\n' "$line"; done; }
tree="$(bash "$here/../../scripts/build-boinc-server.sh" | pass_on | tail -n 1)" || exit $?

name="${BOINC_PROJECT_NAME:-sandbox}"
# make_project keeps the host name up to its first dot, and the scheduler CGI and bin/start
# look for that name (log_HOST, the daemons' <host>).
host="$(hostname)"
host="${host%%.*}"
http_port="$(free_port)"
db_port="$(free_port)"
while [ "$db_port" = "$http_port" ]; do db_port="$(free_port)"; done
db_user=boincadm
db_passwd="$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')"
project_root="$dir/project"
master_url="http://127.0.0.1:$http_port/$name/"
scheduler_url="http://127.0.0.1:$http_port/${name}_cgi/cgi"

# Apache's children run as www-data and must reach the project through DIR.
chmod 711 "$dir"
if ! runuser -u www-data -- test -x "$dir"; then
  echo "start.sh: www-data cannot enter $dir (a parent folder closes it): choose another DIR" >&2
  exit 2
fi

: >"$env_file"
chmod 600 "$env_file"
record() { printf '%s=%q\n' "$1" "$2" >>"$env_file"; }
record BOINC_SERVER_DIR "$dir"
record BOINC_TREE "$tree"
record PROJECT_NAME "$name"
record PROJECT_HOST "$host"
record PROJECT_ROOT "$project_root"
record MASTER_URL "$master_url"
record SCHEDULER_URL "$scheduler_url"
record HTTP_PORT "$http_port"
record DB_PORT "$db_port"
record DB_HOST "127.0.0.1:$db_port"
record DB_NAME "$name"
record DB_USER "$db_user"
record DB_PASSWD "$db_passwd"

started=0
on_exit() {
  local status=$?
  if [ $started -eq 0 ]; then
    echo "start.sh: failed; stopping what was started (logs in $dir)" >&2
    bash "$here/stop.sh" "$dir" || true
  fi
  exit $status
}
trap on_exit EXIT

# --- MariaDB -------------------------------------------------------------------------------
db_dir="$dir/mariadb"
db_socket="$db_dir/mariadbd.sock"
record DB_SOCKET "$db_socket"
echo "start.sh: MariaDB on 127.0.0.1:$db_port"
bash "$here/../mariadb/start.sh" "$db_dir" --port "$db_port"
record MARIADB_PID "$(cat "$db_dir/mariadbd.pid")"
# Root logs in by the socket's peer credentials only, which a TCP connection has not: the project
# gets an account with a password, from 127.0.0.1 (TCP) and localhost (the socket).
mariadb --no-defaults --socket="$db_socket" -u root <<SQL
CREATE USER '$db_user'@'127.0.0.1' IDENTIFIED BY '$db_passwd';
CREATE USER '$db_user'@'localhost' IDENTIFIED BY '$db_passwd';
GRANT ALL ON *.* TO '$db_user'@'127.0.0.1';
GRANT ALL ON *.* TO '$db_user'@'localhost';
SQL

# --- The project ---------------------------------------------------------------------------
echo "start.sh: project $name in $project_root"
# BOINC's Python tools run `#!/usr/bin/env python` (Debian's python3 with MySQLdb) and read $USER.
PATH="/usr/bin:/usr/sbin:/bin:/sbin:$PATH" USER="${USER:-$(id -un)}" \
  "$tree/tools/make_project" --srcdir "$tree" --project_root "$project_root" \
  --project_host "$host" --url_base "http://127.0.0.1:$http_port/" \
  --db_host "127.0.0.1:$db_port" --db_user "$db_user" --db_passwd "$db_passwd" \
  --db_name "$name" --no_query "$name" "Collector sandbox project" \
  >"$dir/make_project.log" 2>&1 ||
  { echo "start.sh: make_project failed: see $dir/make_project.log" >&2; exit 1; }
# BOINC 7.20.5 writes href="url"" here, which the client reads as two schedulers, one of them
# the literal "url". The master page prints this file after four spaces, and the client takes a
# <link> only at the start of a line, but a <scheduler> element anywhere: the element (in a
# comment, for browsers) carries the first line, the link its own line.
printf '<!-- <scheduler>%s</scheduler> -->\n<link rel="boinc_scheduler" href="%s">\n' \
  "$scheduler_url" "$scheduler_url" >"$project_root/html/user/schedulers.txt"
# The scheduler CGI, the upload handler and PHP run as www-data: they read the project and
# write its logs, uploads and page cache.
chgrp -R www-data "$project_root"
chmod g+rX "$project_root"
chmod -R g+rwX "$project_root"/log_* "$project_root/upload" "$project_root/html/cache"

# --- Apache --------------------------------------------------------------------------------
web_dir="$dir/apache"
apache_conf="$web_dir/apache2.conf"
mkdir -p "$web_dir/htdocs" "$web_dir/run"
record APACHE_CONF "$apache_conf"
modules=/usr/lib/apache2/modules
cat >"$apache_conf" <<CONF
# Private Apache for the throw-away project in $dir: loopback only, every file it writes here.
ServerRoot "$web_dir"
ServerName 127.0.0.1
Listen 127.0.0.1:$http_port
PidFile "$web_dir/apache2.pid"
DefaultRuntimeDir "$web_dir/run"
Mutex file:$web_dir/run default
User www-data
Group www-data
ErrorLog "$web_dir/error.log"
LogLevel warn
LoadModule mpm_prefork_module $modules/mod_mpm_prefork.so
LoadModule authz_core_module $modules/mod_authz_core.so
LoadModule authz_host_module $modules/mod_authz_host.so
LoadModule authz_user_module $modules/mod_authz_user.so
LoadModule authn_core_module $modules/mod_authn_core.so
LoadModule authn_file_module $modules/mod_authn_file.so
LoadModule auth_basic_module $modules/mod_auth_basic.so
LoadModule alias_module $modules/mod_alias.so
LoadModule mime_module $modules/mod_mime.so
LoadModule dir_module $modules/mod_dir.so
LoadModule cgi_module $modules/mod_cgi.so
LoadModule php_module $modules/libphp8.2.so
StartServers 2
MinSpareServers 1
MaxSpareServers 4
MaxRequestWorkers 16
TypesConfig /etc/mime.types
DirectoryIndex index.php index.html
LogFormat "%h %t \"%r\" %>s %b" short
CustomLog "$web_dir/access.log" short
<FilesMatch "\.php\$">
    SetHandler application/x-httpd-php
</FilesMatch>
DocumentRoot "$web_dir/htdocs"
<Directory />
    AllowOverride None
    Require all denied
</Directory>
Include "$project_root/$name.httpd.conf"
CONF
echo "start.sh: Apache on 127.0.0.1:$http_port"
apache2 -f "$apache_conf" -k start
wait_until 30 "Apache's PID file $web_dir/apache2.pid" test -s "$web_dir/apache2.pid"
apache_pid="$(cat "$web_dir/apache2.pid")"
record APACHE_PID "$apache_pid"
master_page_served() {
  curl --noproxy '*' -sf --max-time 5 "$master_url" | grep -q 'boinc_scheduler'
}
wait_until 30 "the master page at $master_url (see $web_dir/error.log)" master_page_served

# --- Daemons -------------------------------------------------------------------------------
echo "start.sh: daemons"
(cd "$project_root" && PATH="/usr/bin:/usr/sbin:/bin:/sbin:$PATH" USER="${USER:-$(id -un)}" \
  bin/start) >"$dir/daemons.log" 2>&1 ||
  { echo "start.sh: bin/start failed: see $dir/daemons.log" >&2; exit 1; }
feeder_runs() {
  pid_runs "$(cat "$project_root/pid_$host/feeder.pid" 2>/dev/null)" feeder
}
wait_until 30 "the feeder to run (see $project_root/log_$host/feeder.log)" feeder_runs
# The scheduler answers even an empty request with a reply of its own; until it reaches the
# feeder's shared memory that reply says the project is down.
scheduler_answers() {
  local reply
  reply="$(curl --noproxy '*' -sf --max-time 5 "$scheduler_url")" &&
    grep -q '<scheduler_reply>' <<<"$reply" && ! grep -q '<project_is_down/>' <<<"$reply"
}
wait_until 30 "the scheduler at $scheduler_url (see $project_root/log_$host/)" scheduler_answers

started=1
echo "start.sh: up; master URL $master_url"
echo "$env_file"
