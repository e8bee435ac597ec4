#!/usr/bin/env bash
# Runs a Windows program of the cross build under wine, as ctest's emulator: one wine prefix per
# build folder (WINEPREFIX, made on first use), kept warm between the tests by a wineserver that
# stays up for a while, and none of wine's chatter on standard error, so that a test sees only the
# program's own output.
set -euo pipefail
if [ -z "${WINEPREFIX:-}" ]; then
  echo "wine-run.sh: WINEPREFIX is not set (the Windows build's test emulator sets it)" >&2
  exit 125
fi
export WINEDEBUG="${WINEDEBUG:--all}"
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-mscoree,mshtml=}"
export WINESERVER_PERSIST="${WINESERVER_PERSIST:-60}"
if [ ! -f "$WINEPREFIX/system.reg" ]; then
  mkdir -p "$WINEPREFIX"
  wineboot -i >/dev/null 2>&1 || true
fi
wineserver -p"$WINESERVER_PERSIST" 2>/dev/null || true
exec /usr/lib/wine/wine64 "$@"
