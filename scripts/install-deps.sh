#!/usr/bin/env bash
# Installs from Debian 12 what the calling script needs, and nothing more: each script names its
# parts. Idempotent: it does nothing when everything is already there. Any number of parts:
#   --build     (the default) the Linux build (scripts/build.sh): the compiler, CMake, ccache
#               (scripts/compiler-cache.sh), the libraries (MariaDB's C connector among them, for
#               the tools' MariaDB databases) and GoogleTest
#   --client    Debian's BOINC client, which the demo and the end-to-end tests start
#   --bench     the sqlite3 shell and GNU time, which the ingest benchmark measures with
#   --tests     what the test suite runs (scripts/test.sh): --client, --bench, chromium for the
#               report page, python3, the PCI ids database, and MariaDB's server, which the tests
#               of label "mariadb" start in a throw-away folder (sandbox/mariadb/start.sh); like
#               --server's packages, it must not start the system's own service
#   --fuzz      clang and its sanitizer runtimes (scripts/fuzz.sh, with --build)
#   --portable  the static build (scripts/build-portable.sh, with --build): Debian's source
#               archive, from which the build folder takes pciutils to make a static libpci, and
#               Debian's BOINC client, which its tests run the static collector against
#   --windows   the Windows build (scripts/build-windows.sh): mingw-w64, CMake, ccache, GoogleTest's
#               sources, wine to run its programs, and Debian's source archive, for pugixml's
#               sources
#   --server    BOINC's project server (scripts/build-boinc-server.sh, sandbox/boinc_server/):
#               autotools and the MySQL client library to build it, MariaDB, Apache with PHP and
#               Python's MySQLdb to run it, and the client, socat and the network namespace tools
#               (iproute2, util-linux) for its hosts. Their packages must not start system
#               services: the sandbox starts its own database and web server in a throw-away folder
set -euo pipefail

tools=(cmake make ccache)
client=(boinc-client)
bench=(sqlite3 time)
source_archive=(dpkg-dev xz-utils)
packages=()
deb_src=0
no_services=0
[ $# -gt 0 ] || set -- --build
for part in "$@"; do
  case "$part" in
    --build)
      packages+=("${tools[@]}" g++ pkg-config libboinc-app-dev libpugixml-dev libpci-dev
                 libsqlite3-dev libmariadb-dev googletest libgtest-dev) ;;
    --client) packages+=("${client[@]}") ;;
    --bench) packages+=("${bench[@]}") ;;
    --tests)
      packages+=("${client[@]}" "${bench[@]}" chromium python3 pci.ids mariadb-server
                 mariadb-client)
      no_services=1 ;;
    --fuzz) packages+=(clang libclang-rt-14-dev) ;;
    --portable)
      packages+=("${source_archive[@]}" "${client[@]}")
      deb_src=1 ;;
    --windows)
      packages+=("${tools[@]}" "${source_archive[@]}" googletest g++-mingw-w64-x86-64-posix wine64
                 wine)
      deb_src=1 ;;
    --server)
      # BOINC's Python tools start with `#!/usr/bin/env python` (python-is-python3).
      packages+=(autoconf automake libtool m4 pkg-config make g++ xz-utils libmariadb-dev-compat
                 default-libmysqlclient-dev libssl-dev libcurl4-openssl-dev zlib1g-dev python3
                 python-is-python3 python3-mysqldb mariadb-server mariadb-client apache2
                 libapache2-mod-php php php-cli php-mysql php-xml php-gd php-mbstring curl
                 "${client[@]}" socat iproute2 util-linux)
      no_services=1 ;;
    *)
      echo "install-deps.sh: unknown part $part (--build, --client, --bench, --tests, --fuzz," \
        "--portable, --windows, --server)" >&2
      exit 2 ;;
  esac
done

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

# Debian 12 ships libpci only as a shared library, and pugixml for Linux only; `apt-get source`
# needs a deb-src entry, which a stock installation leaves out. Ours names the same archive as
# the binaries.
need_update=0
deb_src_list=/etc/apt/sources.list.d/collector-deb-src.sources
if [ $deb_src -eq 1 ] &&
   ! grep -qsE '^(Types:.*deb-src|deb-src )' /etc/apt/sources.list /etc/apt/sources.list.d/*; then
  $sudo_cmd tee "$deb_src_list" >/dev/null <<'SOURCES'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
SOURCES
  need_update=1
fi

missing=()
for p in $(printf '%s\n' "${packages[@]}" | sort -u); do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  $sudo_cmd apt-get update -qq
fi
# invoke-rc.d asks /usr/sbin/policy-rc.d whether a package may start its service; 101 says no.
# Whatever policy was there before is put back afterwards, even when the install fails.
policy=/usr/sbin/policy-rc.d
policy_saved=""
restore_policy() {
  if [ -n "$policy_saved" ]; then
    $sudo_cmd mv -f "$policy_saved" "$policy"
  else
    $sudo_cmd rm -f "$policy"
  fi
}
if [ ${#missing[@]} -gt 0 ] && [ $no_services -eq 1 ]; then
  if [ -e "$policy" ]; then
    policy_saved="$policy.collector-saved"
    $sudo_cmd mv -f "$policy" "$policy_saved"
  fi
  trap restore_policy EXIT
  printf '#!/bin/sh\n# Packages installed for the BOINC server sandbox start no service.\nexit 101\n' |
    $sudo_cmd tee "$policy" >/dev/null
  $sudo_cmd chmod 755 "$policy"
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
