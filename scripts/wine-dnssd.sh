#!/usr/bin/env bash
# Device discovery for the Windows program under Wine, for tests and for
# trying it by hand: puts the stand-in DNS-SD library (dnssd.dll of the
# Windows build, tests/wine_dnssd) into the Wine prefix PREFIX's system
# folder, making the prefix if there is none, and then runs its bridge in
# the foreground against the avahi-daemon of the network namespace this runs
# in, until SIGTERM (or Ctrl+C) ends it.
#
#   bash scripts/wine-dnssd.sh PREFIX
#
# The bridge says "quen-dnssd-bridge: ready on 127.0.0.1:PORT" once the daemon
# answers. Environment: QUEN_DNSSD_DLL and QUEN_DNSSD_BRIDGE name other
# builds of the two; QUEN_DNSSD_PORT another loopback port (the program must
# see the same variable).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
prefix=${1:-}
[ -n "$prefix" ] && [ $# -eq 1 ] || { echo "usage: $0 PREFIX" >&2; exit 2; }
dll=${QUEN_DNSSD_DLL:-$root/build/windows/tests/wine_dnssd/dnssd.dll}
bridge=${QUEN_DNSSD_BRIDGE:-$root/build/release/tests/wine_dnssd/quen-dnssd-bridge}
for f in "$dll" "$bridge"; do
  [ -f "$f" ] || { echo "wine-dnssd: $f is missing (bash scripts/windows.sh builds both)" >&2; exit 1; }
done

export WINEPREFIX=$prefix WINEDEBUG=${WINEDEBUG:--all}
if [ ! -f "$prefix/system.reg" ]; then
  echo "wine-dnssd: making the Wine prefix $prefix"
  env -u DISPLAY /usr/lib/wine/wine64 wineboot -i >/dev/null 2>&1
  /usr/lib/wine/wineserver -w
fi
# A copy, not a link: the prefix may be copied by hard links itself.
install -m 0644 "$dll" "$prefix/drive_c/windows/system32/dnssd.dll"

exec "$bridge" ${QUEN_DNSSD_PORT:+"$QUEN_DNSSD_PORT"}
