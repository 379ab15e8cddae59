#!/bin/sh
# Runs a browse test under the machine-wide avahi lock: only one
# avahi-daemon (and so one test namespace) can exist at a time. Listing the
# tests needs no lock.
for a in "$@"; do
  case "$a" in --gtest_list_tests) exec "$@" ;; esac
done
exec flock /run/quen-avahi.lock "$@"
