#!/usr/bin/python3
"""Figures of the application with the simulator (docs/PERFORMANCE.md,
section "Application"):

  1. process start to every row of the default scenario complete (all four
     status kinds of every device handled), from the log's time stamps;
  2. a status round trip: the app's "SetSampleRate: Sending" line to its
     "SRATE_STATUS received" line for the same device (control message out,
     the simulator applies it and emits the new status, the app shows it) --
     an upper bound of the status-to-row time;
  3. CPU use while idle with 16 devices over 30 s, in % of one core: the
     scheduler's run time of all threads (and, beside it, utime + stime,
     which the kernel samples at the clock tick);
  4. resident memory (VmRSS, VmHWM) with 16 devices.

Usage (root; needs Xvfb, avahi, the built app and simulator):
  flock /run/quen-avahi.lock env QUEN_AVAHI_LOCK_HELD=1 QUEN_SIM=<sim> \\
      python3 tests/controller/measure_app.py <app> [rounds]

The Windows program under Wine (tests/e2e/quen_wine.py; no avahi: its rows
come from status messages), against the Linux simulator:
  QUEN_SIM=<linux sim> python3 tests/controller/measure_app.py \\
      --wine <wine template prefix> <Quendariset.exe> [rounds]
The memory figures are then those of the program's own process under Wine
(the wineserver and Wine's helper processes are not counted).
"""
import datetime
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from quen_e2e import Session, wait_until   # noqa: E402
from table_support import (RATES, ROOT, Sim, choose_in_combo, expected_order,  # noqa: E402
                           load_scenario)

# Set by --wine: the template prefix of the Wine sessions.
WINE_TEMPLATE = None


def session(app_path, name):
    if WINE_TEMPLATE:
        from quen_wine import WineSession
        return WineSession(app_path, name, WINE_TEMPLATE)
    return Session(app_path, name=name, netns="quen-measure")


def start_sim(s, scenario, timeout=20):
    """The simulator, advertising its devices except under Wine (no DNS-SD there)."""
    if WINE_TEMPLATE:
        return Sim(s, scenario, adverts=False).start()
    return Sim(s, scenario).start().wait_adverts(timeout=timeout)

KINDS = ("MANF_VERSIONS_STATUS", "INTERFACE_STATUS", "CLOCKING_STATUS", "SRATE_STATUS")


def stamp(line):
    return datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f").timestamp()


def complete_at(s, names):
    """Time stamp of the line that completed every device's four status kinds."""
    seen = set()
    want = {(k, n) for k in KINDS for n in names}
    for line in s.log_lines():
        for k, n in want - seen:
            if line.endswith("%s received from (%s)" % (k, n)):
                seen.add((k, n))
                if seen == want:
                    return stamp(line)
    return None


def first_stamp(s):
    """Time stamp of the log's first time-stamped line (the controller's start-up)."""
    for line in s.log_lines():
        if len(line) > 23 and line[4] == "-" and line[10] == " ":
            return stamp(line)
    return None


def start_to_rows(app_path, rounds):
    """Process start to all rows, and the controller's first log line to all
    rows (the part after the process and its runtime are up), per run."""
    out = []
    scenario = load_scenario()
    names = expected_order(scenario)
    for i in range(rounds):
        with session(app_path, "measure_start%d" % i) as s:
            start_sim(s, scenario)
            t0 = time.time()
            s.start_app(wait_window=False)
            wait_until(lambda: complete_at(s, names), 40, "all rows")
            done = complete_at(s, names)
            out.append((done - t0, done - first_stamp(s)))
    return out


def round_trips(app_path, count):
    out = []
    scenario = load_scenario()
    scenario["timeline"] = []
    order = expected_order(scenario)
    with session(app_path, "measure_roundtrip") as s:
        start_sim(s, scenario)
        app = s.start_app()
        wait_until(lambda: complete_at(s, order), 40, "all rows")
        order = row_order(s, order)
        time.sleep(1.0)
        row = order.index("FOH-Console")
        current = 48000
        for i in range(count):
            target = 96000 if current == 48000 else 48000
            n = len(s.log_lines())
            choose_in_combo(s, app.window, row, "rate", RATES.index(target) - RATES.index(current))
            current = target

            def pair():
                lines = s.log_lines()[n:]
                sent = [l for l in lines if l.endswith("SetSampleRate: Sending SRATE_CONTROL %d to (FOH-Console)" % target)]
                got = [l for l in lines if l.endswith("SRATE_STATUS received from (FOH-Console)")]
                return (sent[0], got[0]) if sent and got else None
            sent, got = wait_until(pair, 10, "the new status")
            out.append(stamp(got) - stamp(sent))
    return out


def cpu_and_memory(app_path, seconds=30):
    scenario = load_scenario(os.path.join(ROOT, "sim", "scenarios", "devices16.json"))
    scenario["timeline"] = []
    with session(app_path, "measure_idle") as s:
        start_sim(s, scenario, timeout=30)
        app = s.start_app()
        wait_until(lambda: complete_at(s, expected_order(scenario)), 40, "all 16 rows")
        time.sleep(3.0)
        tick = os.sysconf("SC_CLK_TCK")

        def sampled():
            # utime + stime: charged a whole clock tick at a time to whatever
            # runs when the tick fires, so a process that wakes many times a
            # second for a few microseconds is over- or under-counted.
            with open("/proc/%d/stat" % app.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return (int(fields[11]) + int(fields[12])) / tick

        def measured():
            # The scheduler's own run time of every thread, in nanoseconds.
            total = 0
            task_dir = "/proc/%d/task" % app.pid
            for tid in os.listdir(task_dir):
                try:
                    with open(os.path.join(task_dir, tid, "schedstat")) as f:
                        total += int(f.read().split()[0])
                except OSError:
                    pass
            return total / 1e9
        s0, m0, t0 = sampled(), measured(), time.monotonic()
        time.sleep(seconds)
        s1, m1, t1 = sampled(), measured(), time.monotonic()
        status = {}
        with open("/proc/%d/status" % app.pid) as f:
            for line in f:
                k, _, v = line.partition(":")
                status[k] = v.strip()
        return (100.0 * (m1 - m0) / (t1 - t0), 100.0 * (s1 - s0) / (t1 - t0),
                status.get("VmRSS"), status.get("VmHWM"))


def row_order(s, order):
    """Without DNS-SD (Wine) rows are in the order the devices first spoke."""
    if not WINE_TEMPLATE:
        return order
    from table_support import row_log_order
    return row_log_order(s)


def main():
    global WINE_TEMPLATE
    args = sys.argv[1:]
    if args[:1] == ["--wine"]:
        WINE_TEMPLATE, args = args[1], args[2:]
    app_path = args[0]
    rounds = int(args[1]) if len(args) > 1 else 5
    runs = start_to_rows(app_path, rounds)
    starts = [a for a, _ in runs]
    inner = [b for _, b in runs]
    print("start to rows (s): median %.3f, worst %.3f, all %s"
          % (statistics.median(starts), max(starts), ["%.3f" % x for x in starts]))
    print("first log line to rows (s): median %.3f, worst %.3f"
          % (statistics.median(inner), max(inner)))
    trips = round_trips(app_path, 10)
    print("SetSampleRate to SRATE_STATUS (ms): median %.1f, worst %.1f"
          % (1000 * statistics.median(trips), 1000 * max(trips)))
    cpu, cpu_sampled, rss, hwm = cpu_and_memory(app_path)
    print("idle with 16 devices: CPU %.2f %% of one core (run time of all threads; %.2f %% by clock-tick "
          "sampling), VmRSS %s, VmHWM %s" % (cpu, cpu_sampled, rss, hwm))


if __name__ == "__main__":
    main()
