#!/usr/bin/python3
"""Figures of the application with the simulator (docs/PERFORMANCE.md,
section "Application"), for the default scenario (its start, and idle with
16 devices), for 16 devices (sim/scenarios/devices16.json: start and idle)
and for 256 devices (sim/scenarios/devices256.json):

  1. process start to every row complete (all four status kinds of every
     device handled), from the log's time stamps, and from the controller's
     first log line; with 256 devices also to every row present in its place
     (the last "Adding new device" and the last "Found" line, which gives the
     host name the order needs);
  2. a status round trip: the app's "SetSampleRate: Sending" line to its
     "SRATE_STATUS received" line for the same device (control message out,
     the simulator applies it and emits the new status, the app shows it) --
     an upper bound of the status-to-row time;
  3. CPU use while idle over 30 s, in % of one core: the scheduler's run time
     of all threads (and, beside it, utime + stime, which the kernel samples
     at the clock tick);
  4. resident memory (VmRSS, VmHWM) at the end of 3;
  5. scrolling (256 devices): the app's run time per mouse-wheel step over
     100 steps down and back.

Usage (root; needs Xvfb, avahi, the built app and simulator):
  flock /run/quen-avahi.lock env QUEN_AVAHI_LOCK_HELD=1 QUEN_SIM=<sim> \\
      python3 tests/controller/measure_app.py <app> [rounds] [--only default|16|256]... [--no-round-trips]

The Windows program under Wine (tests/e2e/quen_wine.py; no avahi: its rows
come from status messages), against the Linux simulator:
  QUEN_SIM=<linux sim> python3 tests/controller/measure_app.py \\
      --wine <wine template prefix> <Quendariset.exe> [rounds] [--only default|16|256]...
The memory figures are then those of the program's own process under Wine
(the wineserver and Wine's helper processes are not counted). With --dnssd
as well, the program finds the devices through the stand-in DNS-SD library
(scripts/wine-dnssd.sh, with the namespace's avahi-daemon: run it under the
avahi lock as above). With --beside-linux <Linux app> instead, the three
are measured in one run, each figure for the Linux program, the Windows
program without DNS-SD and with the stand-in in turn (the start runs
interleaved round by round, so that a change in the machine's load falls
on all three alike). Without --only: the default scenario and 256
devices.
"""
import argparse
import datetime
import os
import re
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from proc_figures import cpu_seconds, run_time, status as proc_status   # noqa: E402
from quen_e2e import Session, wait_until   # noqa: E402
from table_support import (RATES, ROOT, Sim, cell_centre, choose_in_combo, expected_order,  # noqa: E402
                           load_scenario)

# Set by --wine: the template prefix of the Wine sessions; by --dnssd: the
# Wine sessions have the stand-in DNS-SD service.
WINE_TEMPLATE = None
WINE_DNSSD = False


def session(app_path, name):
    if WINE_TEMPLATE:
        from quen_wine import WineSession
        return WineSession(app_path, name, WINE_TEMPLATE, dnssd=WINE_DNSSD)
    return Session(app_path, name=name, netns="quen-measure")


def discovery():
    """Whether the program finds the devices through DNS-SD."""
    return not WINE_TEMPLATE or WINE_DNSSD


def start_sim(s, scenario, timeout=120):
    """The simulator, advertising its devices except under Wine without DNS-SD."""
    if not discovery():
        return Sim(s, scenario, adverts=False).start()
    return Sim(s, scenario).start().wait_adverts(timeout=timeout)


KINDS = ("MANF_VERSIONS_STATUS", "INTERFACE_STATUS", "CLOCKING_STATUS", "SRATE_STATUS")
RECEIVED = re.compile(r"(%s) received from \((.*)\)$" % "|".join(KINDS))


def stamp(line):
    return datetime.datetime.strptime(line[:23], "%Y-%m-%d %H:%M:%S.%f").timestamp()


def complete_at(s, names):
    """Time stamp of the line that completed every device's four status kinds
    (one pass over the log: it is read while the app starts, beside it)."""
    missing = {(k, n) for k in KINDS for n in names}
    for line in s.log_lines():
        m = RECEIVED.search(line)
        if m and (m.group(1), m.group(2)) in missing:
            missing.discard((m.group(1), m.group(2)))
            if not missing:
                return stamp(line)
    return None


def first_stamp(s):
    """Time stamp of the log's first time-stamped line (the controller's start-up)."""
    for line in s.log_lines():
        if len(line) > 23 and line[4] == "-" and line[10] == " ":
            return stamp(line)
    return None


def last_line_at(s, text, count):
    """Time stamp of the count-th line containing text, or None."""
    lines = [l for l in s.log_lines() if text in l]
    return stamp(lines[count - 1]) if len(lines) >= count else None


def row_order(order):
    """Without DNS-SD no host name is known: rows are in name order."""
    return order if discovery() else sorted(order, key=lambda n: n.encode())


def use(setup):
    """Makes the sessions that follow those of setup (Wine template prefix
    or None, with the stand-in DNS-SD service)."""
    global WINE_TEMPLATE, WINE_DNSSD
    WINE_TEMPLATE, WINE_DNSSD = setup


def start_to_rows(app_path, rounds, scenario, first=0):
    """Per run: process start to every row in place (None without DNS-SD), to
    every row complete, and the controller's first log line to every row
    complete (the part after the process and its runtime are up)."""
    out = []
    names = expected_order(scenario)
    count = len(names)
    for i in range(first, first + rounds):
        with session(app_path, "measure_start%d_%d" % (count, i)) as s:
            start_sim(s, scenario)
            t0 = time.time()
            s.start_app(wait_window=False)
            wait_until(lambda: complete_at(s, names), 60, "all rows", interval=0.5)
            done = complete_at(s, names)
            placed = None
            if discovery():
                # Every row complete does not mean every host name found yet.
                lines = lambda: (last_line_at(s, " Adding new device (", count), last_line_at(s, " Found (", count))
                wait_until(lambda: None not in lines(), 60, "every row in place", interval=0.5)
                placed = max(lines()) - t0
            out.append((placed, done - t0, done - first_stamp(s)))
    return out


def round_trips(app_path, count, scenario):
    out = []
    scenario = dict(scenario, timeline=[])
    order = expected_order(scenario)
    # The first row of a device at 48000 Hz that takes 96000, not the maker's
    # (no leader to follow).
    devices = {d["name"]: d for d in scenario["devices"]}
    with session(app_path, "measure_roundtrip%d" % len(order)) as s:
        start_sim(s, scenario)
        app = s.start_app()
        wait_until(lambda: complete_at(s, order), 60, "all rows", interval=0.5)
        order = row_order(order)
        device = next(n for n in order if not n.startswith("Quen-") and devices[n].get("sample_rate", 48000) == 48000
                      and 96000 in devices[n].get("rates", [96000]))
        time.sleep(1.0)
        row = order.index(device)
        current = 48000
        for i in range(count):
            target = 96000 if current == 48000 else 48000
            n = len(s.log_lines())
            choose_in_combo(s, app.window, row, "rate", RATES.index(target) - RATES.index(current))
            current = target

            def pair():
                lines = s.log_lines()[n:]
                sent = [l for l in lines if l.endswith("SetSampleRate: Sending SRATE_CONTROL %d to (%s)" % (target, device))]
                got = [l for l in lines if l.endswith("SRATE_STATUS received from (%s)" % device)]
                return (sent[0], got[0]) if sent and got else None
            sent, got = wait_until(pair, 10, "the new status")
            out.append(stamp(got) - stamp(sent))
    return out


def idle_and_scrolling(app_path, scenario, seconds=30, scroll_steps=0):
    """CPU while idle (two ways), VmRSS and VmHWM, and the run time per wheel
    step when scroll_steps > 0."""
    scenario = dict(scenario, timeline=[])
    order = expected_order(scenario)
    with session(app_path, "measure_idle%d" % len(order)) as s:
        start_sim(s, scenario)
        app = s.start_app()
        wait_until(lambda: complete_at(s, order), 60, "all rows", interval=0.5)
        time.sleep(3.0)
        s0, m0, t0 = cpu_seconds(app.pid), run_time(app.pid), time.monotonic()
        time.sleep(seconds)
        s1, m1, t1 = cpu_seconds(app.pid), run_time(app.pid), time.monotonic()
        status = proc_status(app.pid)

        per_step = None
        if scroll_steps:
            x, y = cell_centre(s, app.window, 3, "address")
            s.hover(x, y)
            time.sleep(0.5)
            before = run_time(app.pid)
            started = time.monotonic()
            for button in ("5", "4"):
                # One step every 50 ms, as a quickly turned wheel gives them.
                s.xdo("click", "--repeat", str(scroll_steps), "--delay", "50", button, timeout=120)
            time.sleep(0.5)
            # Less what the app spends idle over the same time.
            idle_share = (m1 - m0) / (t1 - t0)
            spent = run_time(app.pid) - before - idle_share * (time.monotonic() - started)
            per_step = spent / (2 * scroll_steps)
        return (100.0 * (m1 - m0) / (t1 - t0), 100.0 * (s1 - s0) / (t1 - t0),
                status.get("VmRSS"), status.get("VmHWM"), per_step)


def summary(values, scale=1.0, unit="s", digits=3):
    return "median %.*f, worst %.*f %s" % (digits, scale * statistics.median(values), digits,
                                          scale * max(values), unit)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--wine", metavar="TEMPLATE_PREFIX")
    parser.add_argument("--dnssd", action="store_true", help="under Wine, with the stand-in DNS-SD service")
    parser.add_argument("--beside-linux", metavar="LINUX_APP",
                        help="with --wine: the Linux program, and the Windows one without and with the stand-in")
    parser.add_argument("app")
    parser.add_argument("rounds", nargs="?", type=int, default=5)
    parser.add_argument("--only", choices=("default", "16", "256"), action="append")
    parser.add_argument("--no-round-trips", action="store_true", help="leave figure 2 out")
    args = parser.parse_args()
    if args.dnssd and not args.wine:
        parser.error("--dnssd is for the Windows program (--wine)")
    if args.beside_linux and (not args.wine or args.dnssd):
        parser.error("--beside-linux takes --wine and measures with and without the stand-in itself")
    if args.beside_linux:
        setups = [("Linux", args.beside_linux, (None, False)), ("Wine, no DNS-SD", args.app, (args.wine, False)),
                  ("Wine, stand-in", args.app, (args.wine, True))]
    else:
        setups = [("", args.app, (args.wine, args.dnssd))]
    only = args.only or ["default", "256"]

    sixteen = load_scenario(os.path.join(ROOT, "sim", "scenarios", "devices16.json"))
    many = load_scenario(os.path.join(ROOT, "sim", "scenarios", "devices256.json"))
    sets = [(label, scenario, idle_scenario, scroll_steps)
            for key, label, scenario, idle_scenario, scroll_steps in (
                ("default", "default scenario", load_scenario(), sixteen, 0),
                ("16", "16 devices", sixteen, sixteen, 0),
                ("256", "256 devices", many, many, 100))
            if key in only]

    for label, scenario, idle_scenario, scroll_steps in sets:
        runs = {name: [] for name, _, _ in setups}
        for i in range(args.rounds):
            for name, app, setup in setups:
                use(setup)
                runs[name] += start_to_rows(app, 1, scenario, first=i)
        for name, app, setup in setups:
            use(setup)
            head = "%s, %s" % (name, label) if name else label
            if runs[name][0][0] is not None:
                print("%s, start to every row in place: %s" % (head, summary([p for p, _, _ in runs[name]])))
            print("%s, start to every row complete: %s, all %s"
                  % (head, summary([c for _, c, _ in runs[name]]), ["%.3f" % c for _, c, _ in runs[name]]))
            print("%s, first log line to every row complete: %s" % (head, summary([f for _, _, f in runs[name]])))
            if not args.no_round_trips:
                trips = round_trips(app, 10, scenario)
                print("%s, SetSampleRate to SRATE_STATUS: %s" % (head, summary(trips, 1000, "ms", 1)))
            cpu, cpu_sampled, rss, hwm, per_step = idle_and_scrolling(
                app, idle_scenario, scroll_steps=0 if WINE_TEMPLATE else scroll_steps)
            print("%s, idle with %d devices: CPU %.2f %% of one core (run time of all threads; %.2f %% by "
                  "clock-tick sampling), VmRSS %s, VmHWM %s" % (head, len(idle_scenario["devices"]), cpu,
                                                                 cpu_sampled, rss, hwm))
            if per_step is not None:
                print("%s, scrolling: %.2f ms of run time per wheel step" % (head, 1000 * per_step))
            sys.stdout.flush()


if __name__ == "__main__":
    main()
