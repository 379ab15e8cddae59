#!/usr/bin/python3
"""A chaos run of about three minutes with the window: the simulator's
chaos64 scenario (both services restart, devices fall silent, rates and
clocking change, devices leave and come back, bursts of malformed datagrams
arrive; from 160 s on all is quiet) while the test restarts the DNS-SD
service (the namespace's avahi-daemon) twice and clicks rates and switches.

It passes when the window never stalls over 100 ms (the stall probe; 250 ms
in the several times slower sanitizer build), the program ends cleanly (no
sanitizer report in the sanitizer build), and at the end the window's table
(QUEN_TABLE_DUMP) says what the simulator holds (its --state-file): every
device, every value."""
import os
import random
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import check, run_tests, wait_until
from table_support import ROOT, Sim, choose_in_combo, click_cell, finish, load_scenario, request_dump, table_differences

CHAOS = os.path.join(ROOT, "sim", "scenarios", "chaos64.json")
QUIET_FROM_S = 160           # the scenario's faults are over by then
AVAHI_RESTARTS_S = (45, 105)  # of the simulator's time
STALL_LIMIT_MS = 100
# The sanitizer build (Debug, every access checked) runs several times
# slower: there the run is about crashes and reports, and a stall is what
# would be one in the normal build. Its test run gives it the machine to
# itself (scripts/test.sh), as the normal build's timed tests have.
SANITIZED_STALL_LIMIT_MS = 250
VISIBLE_ROWS = 15
SETTLE_S = 30                # at most, for the table to catch up once all is quiet


def restart_avahi(s):
    """Ends the namespace's avahi-daemon (by its pid) and starts it again
    with the same configuration, as a restart of the DNS-SD service does."""
    state = os.path.join("/run/quen-netns", s.netns)
    with open(os.path.join(state, "avahi.pid")) as f:
        pid = int(f.read().strip())
    os.kill(pid, signal.SIGTERM)
    wait_until(lambda: not os.path.exists("/proc/%d" % pid), 10, "avahi-daemon to end")
    # Its output goes nowhere: the daemon keeps what it inherits.
    subprocess.run(["ip", "netns", "exec", s.netns, "avahi-daemon", "-f", os.path.join(state, "avahi.conf"),
                    "--no-rlimits", "--no-chroot", "-D"], env=s.env(), stdin=subprocess.DEVNULL,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=30, check=True)
    wait_until(lambda: s.run(["avahi-daemon", "-c"], check_rc=False).returncode == 0, 10, "avahi-daemon to run")
    with open("/run/avahi-daemon/pid") as f, open(os.path.join(state, "avahi.pid"), "w") as out:
        out.write(f.read())   # so that the namespace's teardown ends this one


def sanitized(app_path):
    with open(app_path, "rb") as f:
        return b"__asan_init" in f.read()


def stalls(probe, t0, t1, limit):
    """The gaps (ms) between two of the window's probe ticks over limit
    that began in [t0, t1] (time.monotonic() seconds)."""
    out = []
    with open(probe) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 2:
                continue
            end, gap = float(parts[0]) / 1000.0, float(parts[1])
            if t0 <= end - gap / 1000.0 <= t1 and gap > limit:
                out.append((round(end - gap / 1000.0 - t0, 1), gap))
    return out


def click_something(s, app, rng):
    """A switch or a rate of one of the rows on screen."""
    row = rng.randrange(VISIBLE_ROWS)
    what = rng.choice(["preferred", "sync", "rate"])
    if what == "rate":
        choose_in_combo(s, app.window, row, "rate", rng.choice([-1, 1]))
    else:
        click_cell(s, app.window, row, what)
        time.sleep(0.3)


def test_chaos(s):
    state_path = os.path.join(s.artifacts, "sim.state.json")
    table_path = os.path.join(s.artifacts, "table.json")
    probe = os.path.join(s.artifacts, "stalls.txt")
    sim = Sim(s, load_scenario(CHAOS), args=["--state-file", state_path]).start()
    started = time.monotonic()   # the scenario's clock, near enough
    app = s.start_app(env={"QUEN_STALL_PROBE": probe, "QUEN_TABLE_DUMP": table_path}, responsive=True)
    watched_from = time.monotonic()
    s.wait_log(r"Adding new device", timeout=30)

    rng = random.Random(64)
    restarts = list(AVAHI_RESTARTS_S)
    clicks = 0
    while time.monotonic() - started < QUIET_FROM_S:
        if restarts and time.monotonic() - started >= restarts[0]:
            restarts.pop(0)
            restart_avahi(s)
            print("avahi-daemon restarted at %.0f s" % (time.monotonic() - started))
        click_something(s, app, rng)
        clicks += 1
        check(app.running(), "the app ended")
    check(clicks >= 40, "only %d clicks" % clicks)

    # All quiet: every device online and answering. The table catches up.
    quiet = time.monotonic()
    while True:
        table = request_dump(table_path, app.pid)["devices"]
        diff = table_differences(table, request_dump(state_path, sim.proc.pid))
        if not diff or time.monotonic() - quiet > SETTLE_S:
            break
        time.sleep(2.0)
    check(not diff, "the table differs from the simulator:\n  " + "\n  ".join(diff))
    print("%d clicks; the table matched %.1f s after the faults ended" % (clicks, time.monotonic() - quiet))

    # Browsing noticed each restart of the DNS-SD service, and its return
    # (the start-up may add one of each: browsing starts before its client
    # has reached the daemon).
    said = [line for line in s.log_lines() if "Device discovery (DNS-SD)" in line]
    stopped = sum(1 for line in said if "stopped" in line)
    check(stopped >= len(AVAHI_RESTARTS_S), "the DNS-SD service was said to stop %d times" % stopped)
    check(said and said[-1].endswith("is running again"), "device discovery did not come back: %s" % said[-1:])

    # The program ends cleanly (no sanitizer report) whatever the probe says.
    watched_until = time.monotonic()
    finish(s, app)
    limit = SANITIZED_STALL_LIMIT_MS if sanitized(s.app_path) else STALL_LIMIT_MS
    long_ones = stalls(probe, watched_from, watched_until, limit)
    check(not long_ones, "the window stalled (s from its start, ms): %s" % long_ones)


if __name__ == "__main__":
    run_tests(globals())
