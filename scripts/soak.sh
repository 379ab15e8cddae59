#!/usr/bin/env bash
# The soak run (not part of the test suite; see docs/RELIABILITY.md): builds
# the app and the simulator (the normal build, build/release) and runs
# scripts/soak.py against them for an hour, in a namespace of its own with
# its own avahi-daemon, under the machine-wide avahi lock.
#
#   bash scripts/soak.sh [--minutes N] [--out FILE] [--no-dnssd]
#
# --no-dnssd: no avahi-daemon (rows from status messages), and so no avahi
# lock: the run can go on beside the test suite.
#
# Needs root. The figures go to stdout and, as JSON, to FILE (default
# build/soak.json). It takes the machine's two cores for a good part of the
# hour: run it when nothing else runs.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

minutes=60
out="$root/build/soak.json"
dnssd=()
while [ $# -gt 0 ]; do
  case "$1" in
    --minutes) minutes=$2; shift 2 ;;
    --out) out=$2; shift 2 ;;
    --no-dnssd) dnssd=(--no-dnssd); shift ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "soak: unknown option $1" >&2; exit 2 ;;
  esac
done

bash scripts/deps.sh
build=${QUEN_BUILD_DIR:-$root/build/release}
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j 2 --target Quendariset quendariset-sim
app=$(find "$build" -type f -name Quendariset -perm -u+x -path '*Quendariset_artefacts*' | head -n 1)
sim="$build/sim/quendariset-sim"

if [ ${#dnssd[@]} -gt 0 ]; then
  exec python3 "$root/scripts/soak.py" "$app" "$sim" --minutes "$minutes" --out "$out" --no-dnssd
fi
exec flock /run/quen-avahi.lock env QUEN_AVAHI_LOCK_HELD=1 \
  python3 "$root/scripts/soak.py" "$app" "$sim" --minutes "$minutes" --out "$out"
