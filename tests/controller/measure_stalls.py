#!/usr/bin/python3
"""The longest stall of the message thread (docs/PERFORMANCE.md, section
"Message-thread stalls"): the app runs with QUEN_STALL_PROBE, a 16 ms timer
on the message thread that writes the gap between every two of its ticks;
the figure of a run is the largest gap that began inside the run's window.

Four runs:
  1. start-up without the services (no manager, no control server, no avahi);
  2. start-up with 16 devices of which 4 never answer (devices16 scenario);
  3. a rate change to a device that never answers;
  4. an interface change (the manager takes 3 s to apply it).

Usage (root; needs Xvfb, avahi, the built app and simulator):
  flock /run/quen-avahi.lock env QUEN_AVAHI_LOCK_HELD=1 QUEN_SIM=<sim> \\
      python3 tests/controller/measure_stalls.py <app> [rounds]
"""
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from quen_e2e import Session, wait_until   # noqa: E402
from table_support import (RATES, ROOT, Sim, choose_in_combo, expected_order,  # noqa: E402
                           choose_in_dialog_combo, load_scenario)

NETNS = "quen-stalls"
SILENT = ["Device-03", "Device-07", "Device-11", "Device-15"]


def start_probed(s, env=None, **kw):
    """Starts the app with the stall probe (and env besides); returns the
    app and the probe's file."""
    probe = os.path.join(s.artifacts, "stalls.txt")
    app = s.start_app(env=dict(env or {}, QUEN_STALL_PROBE=probe), **kw)
    return app, probe


def gaps(probe, t0, t1):
    """(start in seconds, length in ms) of every gap between two probe ticks
    that began in [t0, t1] (time.monotonic() seconds, the same steady clock
    the probe reads)."""
    out = []
    with open(probe) as f:
        for line in f:
            parts = line.split()
            if len(parts) != 2:
                continue
            end, gap = float(parts[0]) / 1000.0, float(parts[1])
            if t0 <= end - gap / 1000.0 <= t1:
                out.append((end - gap / 1000.0, gap))
    return out


def largest_gap(probe, t0, t1):
    """The largest gap (ms) between two probe ticks that began in [t0, t1]."""
    return max((gap for _, gap in gaps(probe, t0, t1)), default=0.0)


def end_app(s, app):
    app.terminate()
    app.wait_exit(60)


def run_without_services(app_path, i):
    with Session(app_path, name="stalls_noservices%d" % i) as s:
        t0 = time.monotonic()
        app, probe = start_probed(s)
        time.sleep(9.0)
        t1 = time.monotonic()
        end_app(s, app)
        return largest_gap(probe, t0, t1)


def run_sixteen_with_silent(app_path, i):
    scenario = load_scenario(os.path.join(ROOT, "sim", "scenarios", "devices16.json"))
    scenario["timeline"] = []
    for d in scenario["devices"]:
        if d["name"] in SILENT:
            d["answer"] = "none"
    with Session(app_path, name="stalls_sixteen%d" % i, netns=NETNS) as s:
        Sim(s, scenario).start().wait_adverts(timeout=30)
        t0 = time.monotonic()
        app, probe = start_probed(s)
        # Every answering device complete, then the silent ones' requests
        # (16 one-second waits) over.
        answering = [d["name"] for d in scenario["devices"] if d["name"] not in SILENT]
        for name in answering:
            s.wait_log(r"SRATE_STATUS received from \(%s\)" % name, timeout=60)
        time.sleep(18.0)
        t1 = time.monotonic()
        end_app(s, app)
        return largest_gap(probe, t0, t1)


def run_rate_change_to_silent(app_path, i):
    scenario = load_scenario()
    # FOH-Console answers its start-up queries, then nothing from 10 s on.
    scenario["timeline"] = [{"at_ms": 10000, "action": "set", "device": "FOH-Console", "answer": "none"}]
    with Session(app_path, name="stalls_rate%d" % i, netns=NETNS) as s:
        started = time.monotonic()
        sim = Sim(s, scenario).start().wait_adverts()
        app, probe = start_probed(s, responsive=True)
        for name in expected_order(scenario):
            s.wait_log(r"SRATE_STATUS received from \(%s\)" % name, timeout=30)
        time.sleep(max(0.0, started + 11.0 - time.monotonic()))
        row = expected_order(scenario).index("FOH-Console")
        t0 = time.monotonic()
        choose_in_combo(s, app.window, row, "rate", RATES.index(96000) - RATES.index(48000))
        wait_until(lambda: sim.sends("FOH-Console", "SRATE_CONTROL")[1:], 10, "the SRATE_CONTROL")
        time.sleep(3.0)
        t1 = time.monotonic()
        end_app(s, app)
        return largest_gap(probe, t0, t1)


DIALOG = "Select Interface"


def run_interface_change(app_path, i):
    scenario = load_scenario()
    scenario["timeline"] = []
    scenario["manager"]["change_delay_ms"] = 3000
    with Session(app_path, name="stalls_interfaces%d" % i, netns=NETNS) as s:
        Sim(s, scenario).start().wait_adverts()
        app, probe = start_probed(s, responsive=True)
        s.wait_log(r"SRATE_STATUS received from \(Quen-DNT-Wall\)", timeout=30)
        time.sleep(1.0)
        s.key("ctrl+i", app.window)
        win = s.wait_window(DIALOG, timeout=10)
        ox, oy = choose_in_dialog_combo(s, win, 152, 2)                 # secondary: "Ethernet 2"
        t0 = time.monotonic()
        s.click(ox + 228, oy + 278)                                      # OK
        s.wait_log(r"System status: Ready \(0001\)", timeout=20)
        s.wait_no_window(DIALOG)
        time.sleep(5.0)
        t1 = time.monotonic()
        end_app(s, app)
        return largest_gap(probe, t0, t1)


RUNS = [
    ("start-up without the services", run_without_services),
    ("start-up, 16 devices, 4 never answer", run_sixteen_with_silent),
    ("rate change to a device that never answers", run_rate_change_to_silent),
    ("interface change (applied after 3 s)", run_interface_change),
]


def main():
    app_path = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    only = sys.argv[3:]
    for title, run in RUNS:
        if only and run.__name__ not in only:
            continue
        gaps = [run(app_path, i) for i in range(rounds)]
        print("%-45s largest gap (ms): median %.0f, worst %.0f, all %s"
              % (title, statistics.median(gaps), max(gaps), ["%.0f" % g for g in gaps]), flush=True)


if __name__ == "__main__":
    main()
