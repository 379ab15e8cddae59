#!/usr/bin/env bash
# A private network for tests and the demo: a network namespace with a veth
# pair whose two ends both live inside it, and an avahi-daemon restricted to
# one end. Multicast DNS never leaves the namespace.
#
#   netns.sh up NAME      create the namespace and start its avahi-daemon
#   netns.sh up-bare NAME the namespace and its veth pair, no avahi-daemon
#                         (needs no lock: any number can be up)
#   netns.sh down NAME    stop that avahi-daemon and remove the namespace
#   netns.sh exec NAME CMD...
#   netns.sh avahi-stop NAME, netns.sh avahi-start NAME
#                         stop the namespace's avahi-daemon, start it again
#
# QUEN_NETNS_MAC, when set, is the MAC address of the end "va" (the Wine
# tests give it the one the simulator reports for its first interface).
#
# Only one avahi-daemon can run on a machine (it owns a bus name and
# /run/avahi-daemon/pid), so only one such namespace can be up at a time.
set -euo pipefail

cmd=${1:-}; ns=${2:-}
[ -n "$cmd" ] && [ -n "$ns" ] || { echo "usage: $0 up|down|exec NAME [CMD...]" >&2; exit 2; }
state=/run/quen-netns/$ns

# avahi-daemon needs a system bus. A bus started by an earlier session and
# ended with it leaves its socket and pid file behind: dbus-daemon then
# refuses to start ("pid file exists") and avahi-daemon dies at once. Only a
# bus that answers counts as running.
bus_answers() {
  dbus-send --system --print-reply --dest=org.freedesktop.DBus \
    /org/freedesktop/DBus org.freedesktop.DBus.GetId >/dev/null 2>&1
}

# Starts a daemon with no descriptor but the standard three. The tests run
# this script under flock on /run/quen-avahi.lock; a daemon that inherited the
# lock's descriptor would hold the lock for as long as it runs, and the next
# test would wait for ever.
run_detached() {
  (
    for fd in /proc/self/fd/*; do
      n=${fd##*/}
      if [ "$n" -gt 2 ]; then eval "exec $n>&-" 2>/dev/null || true; fi
    done
    exec "$@"
  )
}

start_system_bus() {
  bus_answers && return 0
  mkdir -p /run/dbus
  rm -f /run/dbus/system_bus_socket /run/dbus/pid
  run_detached dbus-daemon --system --fork
  for _ in $(seq 1 100); do
    bus_answers && return 0
    sleep 0.05
  done
  echo "netns: the system bus did not start" >&2
  return 1
}

up_bare() {
  mkdir -p "$state"
  if ip netns list | grep -qw "^$ns"; then
    down
    mkdir -p "$state"
  fi
  ip netns add "$ns"
  ip -n "$ns" link set lo up
  ip -n "$ns" link add va ${QUEN_NETNS_MAC:+address "$QUEN_NETNS_MAC"} type veth peer name vb
  ip -n "$ns" link set va up
  ip -n "$ns" link set vb up
  ip -n "$ns" addr add 192.0.2.77/24 dev va
  ip -n "$ns" addr add 192.0.2.78/24 dev vb
}

up() {
  up_bare
  start_system_bus

  cat >"$state/avahi.conf" <<CONF
[server]
use-ipv4=yes
use-ipv6=no
allow-interfaces=va
ratelimit-interval-usec=0
ratelimit-burst=10000
[wide-area]
enable-wide-area=no
[publish]
publish-hinfo=no
publish-workstation=no
[reflector]
enable-reflector=no
CONF
  start_avahi
}

start_avahi() {
  # A pid file left by a daemon that was ended with its session names a pid
  # that may since belong to another process; avahi-daemon would take that
  # for a running daemon.
  if [ -f /run/avahi-daemon/pid ]; then
    old=$(cat /run/avahi-daemon/pid 2>/dev/null || true)
    if [ -z "$old" ] || [ "$(cat "/proc/$old/comm" 2>/dev/null)" != avahi-daemon ]; then
      rm -f /run/avahi-daemon/pid
    fi
  fi
  run_detached ip netns exec "$ns" avahi-daemon -f "$state/avahi.conf" --no-rlimits --no-chroot -D
  for _ in $(seq 1 100); do
    if ip netns exec "$ns" avahi-daemon -c 2>/dev/null; then
      cat /run/avahi-daemon/pid >"$state/avahi.pid" 2>/dev/null || true
      return 0
    fi
    sleep 0.05
  done
  echo "netns: avahi-daemon did not start in $ns" >&2
  return 1
}

# Ends the daemon this script started (by its pid) and waits until it is gone.
stop_avahi() {
  if [ -f "$state/avahi.pid" ]; then
    pid=$(cat "$state/avahi.pid")
    if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
      kill "$pid" 2>/dev/null || true
      for _ in $(seq 1 100); do kill -0 "$pid" 2>/dev/null || break; sleep 0.05; done
    fi
    rm -f "$state/avahi.pid"
  fi
}

down() {
  stop_avahi
  ip netns del "$ns" 2>/dev/null || true
  rm -rf "$state"
}

case "$cmd" in
  up) up ;;
  up-bare) up_bare ;;
  down) down ;;
  exec) shift 2; exec ip netns exec "$ns" "$@" ;;
  avahi-stop) stop_avahi ;;
  avahi-start) [ -f "$state/avahi.conf" ] || { echo "netns: $ns is not up" >&2; exit 1; }; start_avahi ;;
  *) echo "unknown command $cmd" >&2; exit 2 ;;
esac
