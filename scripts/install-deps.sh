#!/usr/bin/env bash
# Installs what the collector needs to build and test on Debian 12. Idempotent: it does nothing
# when everything is already there.
#   --portable  also what the static build needs (scripts/build-portable.sh): Debian's source
#               archive, from which the build folder takes pciutils to make a static libpci
#   --windows   also what the Windows build needs (scripts/build-windows.sh): mingw-w64, wine to
#               run its programs, and Debian's source archive, for pugixml's sources
set -euo pipefail
packages=(cmake g++ make ccache pkg-config libboinc-app-dev libpugixml-dev libpci-dev pci.ids
          libsqlite3-dev sqlite3 time
          chromium
          googletest libgtest-dev boinc-client python3 clang libclang-rt-14-dev)
portable=0
[ "${1:-}" = "--portable" ] && portable=1
[ $portable -eq 1 ] && packages+=(dpkg-dev xz-utils)
if [ "${1:-}" = "--windows" ]; then
  portable=1
  packages+=(dpkg-dev xz-utils g++-mingw-w64-x86-64-posix wine64 wine)
fi

sudo_cmd=""
[ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"

# Debian 12 ships libpci only as a shared library, and pugixml for Linux only; `apt-get source`
# needs a deb-src entry, which a stock installation leaves out. Ours names the same archive as
# the binaries.
need_update=0
deb_src_list=/etc/apt/sources.list.d/collector-deb-src.sources
if [ $portable -eq 1 ] &&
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
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ] || [ $need_update -eq 1 ]; then
  $sudo_cmd apt-get update -qq
fi
if [ ${#missing[@]} -gt 0 ]; then
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
