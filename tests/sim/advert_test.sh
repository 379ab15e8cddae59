#!/usr/bin/env bash
# The simulator's DNS-SD adverts, inside a private namespace with its own
# avahi-daemon, as avahi-browse resolves them. Run under the machine-wide
# avahi lock (see CMakeLists.txt); skipped (77) without root or the tools.
#   advert_test.sh SIMULATOR SCENARIO SOURCE_DIR
set -u
sim=$1; scenario=$2; src=$3
[ "$(id -u)" -eq 0 ] || { echo "skipped: not root, no namespace with avahi-daemon"; exit 77; }
for t in ip avahi-daemon avahi-browse; do
  command -v "$t" >/dev/null || { echo "skipped: $t is not installed"; exit 77; }
done
ns=qsimadv$$
pid=""
cleanup() {
  [ -n "$pid" ] && kill "$pid" 2>/dev/null && wait "$pid" 2>/dev/null
  bash "$src/scripts/netns.sh" down "$ns" >/dev/null 2>&1
}
trap cleanup EXIT
bash "$src/scripts/netns.sh" up "$ns" >/dev/null || { echo "FAIL: netns up"; exit 1; }
ip netns exec "$ns" "$sim" --scenario "$scenario" --advertise --conmon-port 0 --manager-port 0 2>/dev/null &
pid=$!

fail=0
expect() {  # expect TEXT WHAT
  if ! grep -qF -- "$1" <<<"$out"; then echo "FAIL: $2: no \"$1\" in:"; echo "$out"; fail=1; fi
}
browse() {  # browse TYPE COUNT: resolved adverts of TYPE until COUNT show up
  for _ in $(seq 1 20); do
    out=$(ip netns exec "$ns" timeout 6 avahi-browse -rtp "$1" 2>/dev/null | grep '^=')
    [ "$(grep -c '^=' <<<"$out")" -ge "$2" ] && return 0
    sleep 0.5
  done
  echo "FAIL: fewer than $2 resolved $1 adverts:"; echo "$out"; fail=1
}

browse _netaudio-cmc._udp 3
expect ";Alpha;_netaudio-cmc._udp;local;alpha-01.local;192.0.2.31;8800;" "conmon advert of Alpha"
expect ";Bravo;_netaudio-cmc._udp;local;Quen-DNT-b2.local;192.0.2.32;8800;" "maker's host name"
expect "\"id=00000000000000b2\"" "conmon id"
expect "\"process=3\"" "process id"
expect "\"mf=_5175656e00000000\"" "maker's manufacturer tag"
expect "\"vid=_417564696e617465\"" "vendor id"
expect ";Slow;_netaudio-cmc._udp;local;Slow.local;" "host name from the device name"
browse _netaudio-arc._udp 3
expect ";Alpha;_netaudio-arc._udp;local;alpha-01.local;192.0.2.31;4440;" "media advert"
expect "\"router_info=quendariset-sim\"" "router info"

# Slow leaves the network at 8 s: its adverts go.
gone=0
for _ in $(seq 1 30); do
  if ! ip netns exec "$ns" timeout 3 avahi-browse -tp _netaudio-cmc._udp 2>/dev/null | grep -q ';Slow;'; then
    gone=1; break
  fi
  sleep 0.5
done
[ "$gone" -eq 1 ] || { echo "FAIL: Slow's advert stayed after it left"; fail=1; }

[ "$fail" -eq 0 ] && echo "adverts: ok"
exit "$fail"
