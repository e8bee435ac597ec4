#!/usr/bin/env bash
# Builds BOINC 7.20.5's project server (the scheduler CGI, the file upload handler, the daemons and
# the tools make_project, xadd, update_versions, create_work run) from the release tarball beside
# the project, in a cache folder outside the clone, so that BOINC's code never enters the
# repository and a second clone reuses the build. Debian 12 packages no BOINC server.
# Does nothing when a finished build is already there; a failed build resumes where it stopped.
# Prints the folder of the built tree on its last line (make_project's --srcdir).
#   BOINC_SERVER_CACHE      where the builds live ($HOME/.cache/collector-boinc-server)
#   BOINC_SERVER_TARBALL    the source tarball (../shared/third_party/boinc-7.20.5-source.tar.xz)
# Exit status 3: the tarball is not there; any other failure has another status.
set -euo pipefail
cd "$(dirname "$0")/.."

version=7.20.5
tarball="${BOINC_SERVER_TARBALL:-$PWD/../shared/third_party/boinc-$version-source.tar.xz}"
tarball_sha256=8abec4748fe137de88abaea437d98dcc6a9ccd4d20b218bfc78761f8965977ac
tree="${BOINC_SERVER_CACHE:-$HOME/.cache/collector-boinc-server}/$version"
# Each stamp is written when its step is through, so that an interrupted build redoes only the
# step it stopped in; "built" is written last of all.
unpacked="$tree/.collector-unpacked"
configured="$tree/.collector-configured"
built="$tree/.collector-built"

if [ -f "$built" ]; then
  echo "BOINC $version server already built in:"
  echo "$tree"
  exit 0
fi

bash scripts/install-deps.sh --server

if [ ! -f "$unpacked" ]; then
  if [ ! -f "$tarball" ]; then
    echo "build-boinc-server.sh: no $tarball: BOINC's server sources cannot be had" >&2
    exit 3
  fi
  actual_sha256="$(sha256sum "$tarball" | cut -d' ' -f1)"
  if [ "$actual_sha256" != "$tarball_sha256" ]; then
    echo "build-boinc-server.sh: $tarball: sha256 $actual_sha256, not $tarball_sha256" >&2
    exit 1
  fi
  rm -rf "$tree"
  mkdir -p "$tree"
  tar -xJf "$tarball" -C "$tree" --strip-components=1

  # These files of sched/ call time() but include nothing that declares it on Debian 12, so
  # that they fail to compile once the FastCGI variant is left out.
  for f in db_dump message_handler sample_work_generator sched_assign sched_locality sched_main \
           sched_resend sched_result sched_types sched_util transitioner trickle_echo \
           update_stats validator; do
    src="$tree/sched/$f.cpp"
    grep -q '^#include <ctime>' "$src" ||
      sed -i '0,/^#include .*$/s//&\n#include <ctime>/' "$src"
    grep -q '^#include <ctime>' "$src" || {
      echo "build-boinc-server.sh: $src: no #include to put <ctime> after" >&2
      exit 1
    }
  done
  touch "$unpacked"
fi

cd "$tree"
if [ ! -f "$configured" ]; then
  ./_autosetup
  # FastCGI's fcgi_stdio.h does not compile against glibc 2.36 ("'malloc' attribute argument 1
  # is ambiguous"); the plain CGI scheduler serves a test project as well.
  ./configure --enable-server --disable-client --disable-manager --disable-fcgi
  touch "$configured"
fi

# With -j2 two recursive makes can link lib/libboinc.la at once and one of them then finds
# "libboinc_la-....lo is not a valid libtool object": the libraries come first, alone.
make -C lib libboinc.la libboinc_crypt.la
make -j2
touch "$built"
echo "BOINC $version server built in:"
echo "$tree"
