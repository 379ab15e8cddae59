#!/usr/bin/env bash
# The demo: installs what is missing, builds the app and the simulator, and
# starts the app against the simulator.
#
#   bash scripts/run.sh [--scenario FILE]
#
# As root: a private network namespace with its own avahi-daemon (mDNS never
# leaves it), the simulator inside it with DNS-SD adverts, and the app inside
# it too. Without root: the simulator without adverts (devices still reach the
# app through their status messages), and the app. Closing the app stops the
# simulator and removes the namespace. Without a display, Xvfb is started.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

scenario="$root/sim/scenarios/default.json"
while [ $# -gt 0 ]; do
  case "$1" in
    --scenario)
      [ $# -ge 2 ] || { echo "run: --scenario needs a file" >&2; exit 2; }
      scenario=$2; shift 2 ;;
    --scenario=*) scenario=${1#--scenario=}; shift ;;
    -h|--help) sed -n '2,12p' "$0"; exit 0 ;;
    *) echo "run: unknown option $1 (only --scenario FILE)" >&2; exit 2 ;;
  esac
done
[ -r "$scenario" ] || { echo "run: cannot read scenario $scenario" >&2; exit 2; }
scenario=$(readlink -f "$scenario")

bash scripts/deps.sh

build=${QUEN_BUILD_DIR:-$root/build/release}
echo "== building ($build)"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUEN_BUILD_APP=ON -DQUEN_BUILD_SIM=ON >/dev/null
cmake --build "$build" -j "$(nproc)" --target Quendariset quendariset-sim

sim="$build/sim/quendariset-sim"
app=$(find "$build" -type f -name Quendariset -perm -u+x -path '*Quendariset_artefacts*' | head -n 1)
[ -x "$sim" ] || { echo "run: simulator not built" >&2; exit 1; }
[ -n "$app" ] || { echo "run: app not built" >&2; exit 1; }


xvfb_pid=""
sim_pid=""
ns=""
cleanup() {
  set +e
  if [ -n "$sim_pid" ] && kill -0 "$sim_pid" 2>/dev/null; then
    kill "$sim_pid"; wait "$sim_pid" 2>/dev/null
  fi
  if [ -n "$ns" ]; then
    bash "$root/scripts/netns.sh" down "$ns" 9>&-
  fi
  if [ -n "$xvfb_pid" ] && kill -0 "$xvfb_pid" 2>/dev/null; then
    kill "$xvfb_pid"; wait "$xvfb_pid" 2>/dev/null
  fi
}
trap cleanup EXIT
trap 'exit 130' INT TERM

if [ -z "${DISPLAY:-}" ]; then
  n=77
  while [ -e "/tmp/.X11-unix/X$n" ] || [ -e "/tmp/.X$n-lock" ]; do n=$((n + 1)); done
  echo "run: no DISPLAY: starting Xvfb on :$n (the window is not visible on this terminal;"
  echo "     look at it with: DISPLAY=:$n import -window root shot.png)"
  Xvfb ":$n" -screen 0 1280x1100x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb_pid=$!
  export DISPLAY=":$n"
  for _ in $(seq 1 50); do [ -e "/tmp/.X11-unix/X$n" ] && break; sleep 0.1; done
fi

if [ "$(id -u)" -eq 0 ]; then
  # Only one avahi-daemon can run on the machine: hold the shared lock for as
  # long as the namespace exists.
  exec 9>/run/quen-avahi.lock
  if ! flock -n 9; then
    echo "run: waiting for the avahi lock (a test is using the namespace)..."
    flock 9
  fi
  ns="quen-demo-$$"
  echo "== namespace $ns with a private avahi-daemon"
  bash scripts/netns.sh up "$ns" 9>&-
  echo "== simulator ($(basename "$scenario")), with DNS-SD adverts"
  ip netns exec "$ns" "$sim" --scenario "$scenario" --advertise 9>&- &
  sim_pid=$!
  sleep 0.5
  kill -0 "$sim_pid" 2>/dev/null || { echo "run: the simulator did not start" >&2; sim_pid=""; exit 1; }
  echo "== Quendariset (inside $ns; close its window to stop everything)"
  set +e
  ip netns exec "$ns" "$app" 9>&-
  status=$?
  set -e
else
  echo "run: not root: no namespace and no adverts; devices appear through their status messages"
  echo "== simulator ($(basename "$scenario")), without adverts"
  "$sim" --scenario "$scenario" &
  sim_pid=$!
  sleep 0.5
  kill -0 "$sim_pid" 2>/dev/null || { echo "run: the simulator did not start (ports 8900/8850 in use?)" >&2; sim_pid=""; exit 1; }
  echo "== Quendariset (close its window to stop everything)"
  set +e
  "$app"
  status=$?
  set -e
fi
echo "run: the app exited ($status); stopping the simulator"
exit "$status"
