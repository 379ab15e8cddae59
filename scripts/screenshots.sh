#!/usr/bin/env bash
# Takes the README's screenshots again, into docs/: builds the program and the
# simulator (build/release), then runs tests/e2e/docs_screenshots.py, which
# starts them under a private Xvfb, with the simulator's default scenario
# advertised by an avahi-daemon of its own in a private network namespace.
# Needs root (the namespace); waits for the avahi lock while a test holds it.
#
#   bash scripts/screenshots.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

case "${1:-}" in
  "") ;;
  -h|--help) sed -n '2,8p' "$0"; exit 0 ;;
  *) echo "screenshots: no options" >&2; exit 2 ;;
esac
[ "$(id -u)" -eq 0 ] || { echo "screenshots: run as root (a private network namespace)" >&2; exit 1; }

bash scripts/deps.sh

build=${QUEN_BUILD_DIR:-$root/build/release}
echo "== building ($build)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target Quendariset quendariset-sim

app=$(find "$build" -type f -name Quendariset -perm -u+x -path '*Quendariset_artefacts*' | head -n 1)
[ -n "$app" ] || { echo "screenshots: app not built" >&2; exit 1; }

echo "== screenshots"
export QUEN_E2E_ARTIFACTS=$build/docs-screenshots
python3 tests/e2e/docs_screenshots.py "$app" "$build/sim/quendariset-sim"
