#!/usr/bin/env bash
# Installs what the collector needs to build and test on Debian 12. Idempotent: it does nothing
# when everything is already there.
set -euo pipefail
packages=(cmake g++ make pkg-config libboinc-app-dev libpugixml-dev libpci-dev pci.ids
          googletest libgtest-dev boinc-client python3 clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo_cmd=""
  [ "$(id -u)" -ne 0 ] && sudo_cmd="sudo"
  $sudo_cmd apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo_cmd apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
