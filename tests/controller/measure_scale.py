#!/usr/bin/python3
"""Show scale (docs/PERFORMANCE.md, section "Show scale: 256 and 512
devices"): the application against the simulator with 256 and with 512
devices (devices256.json, devices512.json; the simulator's default 5 ms
answers), and under the flood256 status flood.

A start run, for each device count:
  1. process start to every row in place (the last "Adding new device" and
     the last "Found" line, which carries the host name the order needs), to
     every row's four status kinds handled (they may come before browsing
     finds the device: the server sends every device's status when the app
     subscribes), and to both ("complete"), from the log's time stamps
     against the moment just before the process was started; then the table
     (QUEN_TABLE_DUMP) is checked to be in its sorted order and equal to the
     simulator's state (--state-file);
  2. the stall probe's (QUEN_STALL_PROBE) largest gap from the process start
     until every row is complete, and when it began; the same from the
     window's first paint (the probe's "# painted" line: the gaps before it
     are the window being made and shown, before anyone can use it), and
     when that paint came; the requests the app
     gave up meanwhile ("No response from" lines: answers it did not read
     within their second), and the datagrams dropped meanwhile for want of
     room in the receive buffer of one of the app's sockets;
  3. VmRSS and VmHWM once every row is complete, and the CPU time (utime +
     stime) of the app and of the namespace's avahi-daemon from the start
     until then;
  4. as floors: `avahi-browse -rtp _netaudio-cmc._udp` (every advert
     resolved; -p only makes its output parsable, so that the script can
     check that every device was resolved) on the same adverts in the same
     namespace, timed as a whole process, with the daemon's CPU time
     meanwhile; it runs as long after the last browse (the simulator's
     wait for its adverts) as the app runs after it. And the requests'
     floor: four queries a device, eight in flight at a time, each answered
     after the simulator's delay.
The loopback floor: the UDP round trip of a 128-byte datagram between this
script and a small echo process (both Python, on 127.0.0.1; median and 99th
percentile of 5,000 round trips, after 200 unmeasured ones).

The flood run: flood256 with the app running and every row complete before
the flood begins; over the flood's 60 s: the stall probe's largest gap, the
app's CPU (utime + stime from /proc/PID/stat, in % of one core), VmRSS at
its start and end, the SRATE_STATUS lines the app logged and the
datagrams the namespace's kernel dropped for want of buffer room; a second
after it the app's table (QUEN_TABLE_DUMP) against the simulator's state,
every device and every value, with every difference printed. Beside the
largest gap, how many of the probe's ticks came more than 25 ms after the
one before.

Each round prints its table; after the last, the median and the worst of
every figure over the rounds.

Usage (root; needs Xvfb, avahi, the built app and simulator):
  flock /run/quen-avahi.lock env QUEN_AVAHI_LOCK_HELD=1 QUEN_SIM=<sim> \\
      python3 tests/controller/measure_scale.py <app> [rounds]
"""
import argparse
import math
import os
import shutil
import socket
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from measure_app import RECEIVED, complete_at, last_line_at, session, stamp   # noqa: E402
from measure_stalls import end_app, gaps, start_probed   # noqa: E402
from proc_figures import cpu_seconds, memory_kb   # noqa: E402
from quen_e2e import wait_until   # noqa: E402
from table_support import ROOT, Sim, expected_order, load_scenario, request_dump, table_differences   # noqa: E402

SCENARIOS = os.path.join(ROOT, "sim", "scenarios")
COUNTS = (256, 512)
ADVERTS_TIMEOUT_S = 180
COMPLETE_TIMEOUT_S = 60
# The pause before avahi-browse and before the app, after the daemon's
# last browse.
SETTLE_S = 1.0

# The requests' floor: the controller's queries of a new device, how many
# wait for their answers at once, and the simulator's default answer time.
QUERIES_PER_DEVICE = 4
IN_FLIGHT = 8
ANSWER_DELAY_S = 0.005

# The flood begins this long after the simulator starts (the scenario's own
# 5 s are too short for 256 adverts and the app's start-up), and lasts as
# the scenario says. The app must be complete FLOOD_MARGIN_S before it.
FLOOD_AT_MS = 40000
FLOOD_MARGIN_S = 2.0
FLOOD_SETTLE_S = 1.0
# The longest a gap may be (the probe ticks every 16 ms).
GAP_TARGET_MS = 25
DIFFERENCES_SHOWN = 20

ECHO_ROUNDS = 5000
ECHO_WARM_UP = 200
ECHO_SIZE = 128
ECHO_SERVER = """
import socket
s = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
s.bind(("127.0.0.1", 0))
print(s.getsockname()[1], flush=True)
while True:
    data, peer = s.recvfrom(2048)
    s.sendto(data, peer)
"""


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(math.ceil(p / 100.0 * len(ordered))) - 1)]


def loopback_round_trip():
    """(median, 99th percentile) in µs of a UDP round trip on 127.0.0.1 to an
    echo in a process of its own."""
    echo = subprocess.Popen([sys.executable, "-c", ECHO_SERVER], stdout=subprocess.PIPE, text=True)
    try:
        port = int(echo.stdout.readline())
        c = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        c.settimeout(5.0)
        c.connect(("127.0.0.1", port))
        payload = bytes(ECHO_SIZE)
        times = []
        for i in range(ECHO_WARM_UP + ECHO_ROUNDS):
            t = time.perf_counter_ns()
            c.send(payload)
            c.recv(2048)
            if i >= ECHO_WARM_UP:
                times.append((time.perf_counter_ns() - t) / 1000.0)
        c.close()
        return statistics.median(times), percentile(times, 99)
    finally:
        echo.terminate()
        echo.wait(10)


def daemon_pid(s):
    """The pid of the session's namespace's avahi-daemon (scripts/netns.sh)."""
    with open(os.path.join("/run/quen-netns", s.netns, "avahi.pid")) as f:
        return int(f.read().strip())


def avahi_browse(s, names):
    """`avahi-browse -rtp _netaudio-cmc._udp` in the session's namespace:
    the seconds it takes as a whole process (`ip netns exec` included), how
    many of names it resolved, and the daemon's CPU seconds meanwhile."""
    daemon = daemon_pid(s)
    cpu0, started = cpu_seconds(daemon), time.monotonic()
    r = s.run(["avahi-browse", "-rtp", "_netaudio-cmc._udp"], check_rc=False, timeout=120)
    took, cpu = time.monotonic() - started, cpu_seconds(daemon) - cpu0
    resolved = set()
    for line in r.stdout.splitlines():
        f = line.split(";")
        if len(f) > 3 and f[0] == "=":
            resolved.add(f[3].replace("\\032", " "))
    return took, len(resolved & set(names)), cpu


def table_check(app, sim, table_path, state_path, order=None):
    """Differences between the app's table and the simulator's state, and
    with order given, a line when the rows are not in that order."""
    table = request_dump(table_path, app.pid)["devices"]
    diff = table_differences(table, request_dump(state_path, sim.proc.pid))
    if order is not None and [r["name"] for r in table] != order:
        diff.append("the rows are not in their sorted order")
    return diff


def start_app_with_dumps(s):
    """Starts the app with the stall probe and the table dump; returns the
    app, the probe's file, the dump's file and the moment just before the
    start (time.time(), time.monotonic()), which the artifacts keep beside
    the probe's file."""
    table_path = os.path.join(s.artifacts, "table.json")
    started = time.time(), time.monotonic()
    app, probe = start_probed(s, env={"QUEN_TABLE_DUMP": table_path}, wait_window=False)
    with open(os.path.join(s.artifacts, "started.txt"), "w") as f:
        f.write("wall %.6f monotonic %.6f\n" % started)
    return app, probe, table_path, started


def keep_log(s):
    """A copy of the app's log (and of the one moved aside before it) in the
    artifacts (the session removes its home)."""
    for path in (s.log_path + ".1", s.log_path):
        if os.path.exists(path):
            shutil.copy(path, os.path.join(s.artifacts, os.path.basename(path)))


def app_udp_drops(s, pid):
    """Datagrams dropped for want of buffer room on the app's own UDP
    sockets since each was opened (the namespace's /proc/net/udp, matched
    to the process's descriptors by inode): unlike the namespace's total,
    this leaves out the avahi-daemon's mDNS socket."""
    inodes = set()
    fd_dir = "/proc/%d/fd" % pid
    for fd in os.listdir(fd_dir):
        try:
            target = os.readlink(os.path.join(fd_dir, fd))
        except OSError:
            continue
        if target.startswith("socket:["):
            inodes.add(target[len("socket:["):-1])
    total = 0
    for line in s.run(["cat", "/proc/net/udp"]).stdout.splitlines()[1:]:
        fields = line.split()
        if len(fields) > 12 and fields[9] in inodes:
            total += int(fields[-1])
    return total


def udp_receive_drops(s):
    """Datagrams the namespace's kernel dropped for want of room in a
    receiving socket's buffer, so far (/proc/net/snmp, Udp RcvbufErrors)."""
    lines = [line.split() for line in s.run(["cat", "/proc/net/snmp"]).stdout.splitlines() if line.startswith("Udp:")]
    return int(lines[1][lines[0].index("RcvbufErrors")])


def start_sim(s, scenario):
    state_path = os.path.join(s.artifacts, "sim.state.json")
    sim = Sim(s, scenario, args=["--state-file", state_path]).start().wait_adverts(timeout=ADVERTS_TIMEOUT_S)
    return sim, state_path


def start_run(app_path, count, i):
    """The start-up figures with count devices (see the module's text)."""
    scenario = load_scenario(os.path.join(SCENARIOS, "devices%d.json" % count))
    order = expected_order(scenario)
    with session(app_path, "scale_start%d_%d" % (count, i)) as s:
        sim, state_path = start_sim(s, scenario)
        # avahi-browse and the app each start the same time after the last
        # browse of the namespace's daemon.
        time.sleep(SETTLE_S)
        browse_s, resolved, browse_cpu = avahi_browse(s, order)
        time.sleep(SETTLE_S)

        daemon = daemon_pid(s)
        daemon_cpu = cpu_seconds(daemon)
        app, probe, table_path, (t0, m0) = start_app_with_dumps(s)

        def placed_at():
            added = last_line_at(s, " Adding new device (", count)
            found = last_line_at(s, " Found (", count)
            return max(added, found) if added and found else None

        # The statuses the server sends at the subscription may complete a
        # row before browsing has found its device: done is when both are.
        wait_until(lambda: complete_at(s, order) and placed_at(), COMPLETE_TIMEOUT_S,
                   "every row in place and complete", interval=0.5)
        drops = app_udp_drops(s, app.pid)
        rss, hwm = memory_kb(app.pid)
        app_cpu, daemon_cpu = cpu_seconds(app.pid), cpu_seconds(daemon) - daemon_cpu
        placed = placed_at() - t0
        statuses = complete_at(s, order) - t0
        done = max(placed, statuses)
        given_up = sum(1 for line in s.log_lines() if " No response from (" in line and stamp(line) - t0 <= done)
        diff = table_check(app, sim, table_path, state_path, order)
        end_app(s, app)
        keep_log(s)
        gap_at, gap = max(gaps(probe, m0, m0 + done), key=lambda g: g[1], default=(m0, 0.0))
        painted = painted_at(probe)
        shown_gap_at, shown_gap = max(gaps(probe, painted, m0 + done), key=lambda g: g[1], default=(painted, 0.0)) \
            if painted is not None else (m0, None)
        return {
            "placed": placed,
            "statuses": statuses,
            "complete": done,
            "gap": gap,
            "gap at": gap_at - m0,
            "painted": painted - m0 if painted is not None else None,
            "shown gap": shown_gap,
            "shown gap at": shown_gap_at - m0,
            "given up": given_up,
            "drops": drops,
            "rss": rss,
            "hwm": hwm,
            "app cpu": app_cpu,
            "daemon cpu": daemon_cpu,
            "browse": browse_s,
            "browse resolved": resolved,
            "browse daemon cpu": browse_cpu,
            "request floor": math.ceil(QUERIES_PER_DEVICE * count / IN_FLIGHT) * ANSWER_DELAY_S,
            "differences": diff,
        }


def painted_at(probe):
    """When the window first painted (time.monotonic() seconds), from the
    probe's "# painted" line; None without one."""
    with open(probe) as f:
        for line in f:
            parts = line.split()
            if len(parts) == 3 and parts[:2] == ["#", "painted"]:
                return float(parts[2]) / 1000.0
    return None


def statuses_logged(s, t0, t1):
    """SRATE_STATUS lines with time stamps in [t0, t1] (time.time()) in the
    log and the one before it (the log moves aside at its size limit), or
    None when the older one begins after t0 (more was moved aside)."""
    count, oldest = 0, None
    for path in (s.log_path + ".1", s.log_path):
        try:
            with open(path, encoding="utf-8", errors="replace") as f:
                for line in f:
                    if not (len(line) > 23 and line[4] == "-" and line[10] == " "):
                        continue
                    at = stamp(line)
                    oldest = at if oldest is None else oldest
                    if t0 <= at <= t1 and RECEIVED.search(line.rstrip("\n")) and "SRATE_STATUS" in line:
                        count += 1
        except FileNotFoundError:
            pass
    return count if oldest is not None and oldest <= t0 else None


def flood_run(app_path, i):
    """The flood figures (see the module's text)."""
    scenario = load_scenario(os.path.join(SCENARIOS, "flood256.json"))
    (flood,) = [e for e in scenario["timeline"] if e["action"] == "flood"]
    flood["at_ms"] = FLOOD_AT_MS
    seconds = flood["duration_ms"] / 1000.0
    with session(app_path, "scale_flood%d" % i) as s:
        sim_started = time.monotonic()
        sim, state_path = start_sim(s, scenario)
        begins = sim_started + FLOOD_AT_MS / 1000.0
        ends = begins + seconds
        app, probe, table_path, _ = start_app_with_dumps(s)
        wait_until(lambda: complete_at(s, expected_order(scenario)), COMPLETE_TIMEOUT_S, "every row complete",
                   interval=0.5)
        if time.monotonic() > begins - FLOOD_MARGIN_S:
            raise RuntimeError("the app was complete only %.1f s after the simulator's start; the flood "
                               "began at %.1f s" % (time.monotonic() - sim_started, FLOOD_AT_MS / 1000.0))

        drops0 = udp_receive_drops(s)
        time.sleep(max(0.0, begins - time.monotonic()))
        cpu0, (rss0, _), w0 = cpu_seconds(app.pid), memory_kb(app.pid), time.monotonic()
        time.sleep(max(0.0, ends - time.monotonic()))
        cpu1, (rss1, _), w1 = cpu_seconds(app.pid), memory_kb(app.pid), time.monotonic()
        time.sleep(FLOOD_SETTLE_S)
        diff = table_check(app, sim, table_path, state_path)
        drops = udp_receive_drops(s) - drops0
        # The log's clock: the flood begins at the earliest at begins.
        wall_begins = time.time() - (time.monotonic() - begins)
        handled = statuses_logged(s, wall_begins, wall_begins + seconds + FLOOD_SETTLE_S)
        end_app(s, app)
        keep_log(s)
        during = [gap for _, gap in gaps(probe, begins, ends)]
        return {
            "gap": max(during, default=0.0),
            "over": sum(1 for gap in during if gap > GAP_TARGET_MS),
            "ticks": len(during),
            "cpu": 100.0 * (cpu1 - cpu0) / (w1 - w0),
            "rss start": rss0,
            "rss end": rss1,
            "handled": handled,
            "drops": drops,
            "sent": int(flood["per_second"] * len(scenario["devices"]) * seconds),
            "differences": diff,
        }


# Key, label, format; in the order printed.
START_ROWS = [
    ("placed", "start to every row in place", "%.3f s"),
    ("statuses", "start to every row's four statuses", "%.3f s"),
    ("complete", "start to every row in place and complete", "%.3f s"),
    ("gap", "largest gap, start to complete", "%.0f ms"),
    ("gap at", "  it began after the start", "%.2f s"),
    ("painted", "the window's first paint, after the start", "%.3f s"),
    ("shown gap", "largest gap, first paint to complete", "%.0f ms"),
    ("shown gap at", "  it began after the start", "%.2f s"),
    ("given up", "requests given up (\"No response\")", "%d"),
    ("drops", "UDP receive-buffer drops, the app's sockets", "%d"),
    ("rss", "VmRSS once complete", "%d kB"),
    ("hwm", "VmHWM once complete", "%d kB"),
    ("app cpu", "app CPU, start to complete", "%.2f s"),
    ("daemon cpu", "avahi-daemon CPU, start to complete", "%.2f s"),
    ("differences", "table against the simulator", None),
    ("browse", "floor: avahi-browse -rt, whole process", "%.3f s"),
    ("browse resolved", "  devices it resolved", "%d"),
    ("browse daemon cpu", "  avahi-daemon CPU meanwhile", "%.2f s"),
    ("request floor", "floor: 4 queries a device, 8 at a time, 5 ms", "%.3f s"),
]
LOOPBACK_ROWS = [
    ("median", "floor: loopback UDP round trip, median", "%.0f µs"),
    ("p99", "floor: loopback UDP round trip, 99th pct", "%.0f µs"),
]
FLOOD_ROWS = [
    ("gap", "flood256, 60 s: largest gap", "%.0f ms"),
    ("over", "flood256: gaps over 25 ms", "%d"),
    ("ticks", "  of the probe's ticks", "%d"),
    ("cpu", "flood256: app CPU (utime + stime)", "%.1f %% of one core"),
    ("rss start", "flood256: VmRSS at its start", "%d kB"),
    ("rss end", "flood256: VmRSS at its end", "%d kB"),
    ("handled", "flood256: SRATE_STATUS lines logged", "%d"),
    ("sent", "flood256: rate changes it makes", "%d"),
    ("drops", "flood256: UDP receive-buffer drops", "%d"),
    ("differences", "flood256: table against the simulator", None),
]
LABEL = "%-46s"


def shown(value, fmt):
    if value is None:
        return "-"
    if fmt is None:   # a list of differences
        return "equal" if not value else "%d differ" % len(value)
    return fmt % value


def print_round(i, figures, load):
    print("\nRound %d (load average %s)" % (i + 1, load))
    print((LABEL + " %18s %18s") % ("figure", "256 devices", "512 devices"))
    for key, label, fmt in START_ROWS:
        print((LABEL + " %18s %18s") % (label, shown(figures[256][key], fmt), shown(figures[512][key], fmt)))
    for group, rows in (("loopback", LOOPBACK_ROWS), ("flood", FLOOD_ROWS)):
        for key, label, fmt in rows:
            print((LABEL + " %18s") % (label, shown(figures[group][key], fmt)))
    for where in (256, 512, "flood"):
        listed = figures[where]["differences"]
        for line in listed[:DIFFERENCES_SHOWN]:
            print("  difference (%s): %s" % (where, line))
        if len(listed) > DIFFERENCES_SHOWN:
            print("  ... and %d more (%s)" % (len(listed) - DIFFERENCES_SHOWN, where))
    sys.stdout.flush()


def print_summary(rounds):
    print("\nOver %d rounds: median, worst" % len(rounds))
    print((LABEL + " %24s %24s") % ("figure", "256 devices", "512 devices"))

    def both(values, fmt):
        values = [v for v in values if v is not None]
        if not values:
            return "-"
        if fmt is None:
            return "equal in %d of %d" % (sum(1 for v in values if not v), len(values))
        median = statistics.median(values)
        if "%d" in fmt and median != int(median):   # between two whole numbers
            return "%s, %s" % (fmt.replace("%d", "%.1f") % median, fmt % max(values))
        return "%s, %s" % (fmt % median, fmt % max(values))

    for key, label, fmt in START_ROWS:
        print((LABEL + " %24s %24s") % (label, both([r[256][key] for r in rounds], fmt),
                                        both([r[512][key] for r in rounds], fmt)))
    for group, rows in (("loopback", LOOPBACK_ROWS), ("flood", FLOOD_ROWS)):
        for key, label, fmt in rows:
            print((LABEL + " %24s") % (label, both([r[group][key] for r in rounds], fmt)))


def load_average():
    with open("/proc/loadavg") as f:
        return " ".join(f.read().split()[:3])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("app")
    parser.add_argument("rounds", nargs="?", type=int, default=5)
    args = parser.parse_args()

    rounds = []
    for i in range(args.rounds):
        load = load_average()
        median, p99 = loopback_round_trip()
        figures = {"loopback": {"median": median, "p99": p99}}
        for count in COUNTS:
            figures[count] = start_run(args.app, count, i)
        figures["flood"] = flood_run(args.app, i)
        print_round(i, figures, "%s at its start, %s at its end" % (load, load_average()))
        rounds.append(figures)
    print_summary(rounds)


if __name__ == "__main__":
    main()
