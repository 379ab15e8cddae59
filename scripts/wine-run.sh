#!/usr/bin/env bash
# Runs a Windows program under Wine for CTest (the cross build's emulator):
# the unit tests' shared prefix build/windows/wine-unit unless WINEPREFIX is
# set, no Wine debug channels, and the C runtime's CR LF line ends turned
# into plain ones so that the test list and the output read as on Linux.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
export WINEPREFIX=${WINEPREFIX:-$here/build/windows/wine-unit}
export WINEDEBUG=${WINEDEBUG:--all}
wine=/usr/lib/wine/wine64
[ -x "$wine" ] || wine=wine64
"$wine" "$@" | tr -d '\r'
exit "${PIPESTATUS[0]}"
