#!/usr/bin/python3
"""The soak run (not part of the test suite): the window against 256 devices
that each change their sample rate ten times a second (the simulator's
soak256 scenario: 2,560 status messages a second, each logged), with a click
on a switch every second, for an hour (or --minutes N).

It records, at 1, 10, 30 and 60 minutes (or the same fractions of a shorter
run): the program's resident memory and CPU time, the log's size (the file
and the one moved aside), and the reconnects to each service (the
simulator's log of clients connecting); at the end, whether the window's
table says what the simulator holds once the flood is over. Prints the
figures and writes them as JSON (--out).

With --no-dnssd the namespace has no avahi-daemon: the devices become rows
from their status messages alone, and the run needs no avahi lock, so it
can go on beside the test suite.

Usage (root; Xvfb, avahi, the built app and simulator):
  flock /run/quen-avahi.lock env QUEN_AVAHI_LOCK_HELD=1 \\
      python3 scripts/soak.py <app> <simulator> [--minutes N] [--out FILE]
(scripts/soak.sh does this for the normal build.)"""
import argparse
import json
import os
import random
import sys
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "e2e"))
sys.path.insert(0, os.path.join(ROOT, "tests", "controller"))
from proc_figures import cpu_seconds, memory_kb   # noqa: E402
from quen_e2e import Session, check   # noqa: E402
from table_support import (Sim, click_cell, load_scenario, request_dump,  # noqa: E402
                           table_differences)

SCENARIO = os.path.join(ROOT, "sim", "scenarios", "soak256.json")
MARKS_MIN = (1, 10, 30, 60)
VISIBLE_ROWS = 15
QUIET_S = 20      # after the flood, for the table to catch up


def log_bytes(s):
    total = 0
    for name in ("Quendariset.log", "Quendariset.log.1"):
        path = os.path.join(s.config, "Quen", name)
        total += os.path.getsize(path) if os.path.exists(path) else 0
    return total


def connects(s, service):
    """How often the app connected to a service (the simulator logs each)."""
    with open(os.path.join(s.artifacts, "sim0.out"), errors="replace") as f:
        return sum(1 for line in f if ("%s: client \"Quendariset\" connected" % service) in line)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("app")
    ap.add_argument("sim")
    ap.add_argument("--minutes", type=float, default=60.0)
    ap.add_argument("--out", default="soak.json")
    ap.add_argument("--no-dnssd", action="store_true", help="no avahi-daemon: rows from status messages")
    args = ap.parse_args()
    os.environ["QUEN_SIM"] = os.path.abspath(args.sim)

    run_s = args.minutes * 60
    flood_ms = int(run_s * 1000)
    marks = [m * args.minutes / 60.0 for m in MARKS_MIN]
    figures = {"minutes": args.minutes, "dnssd": not args.no_dnssd, "marks": []}

    with Session(args.app, name="soak", netns="quen-soak", avahi=not args.no_dnssd) as s:
        state_path = os.path.join(s.artifacts, "sim.state.json")
        table_path = os.path.join(s.artifacts, "table.json")
        sim = Sim(s, load_scenario(SCENARIO),
                  args=["--state-file", state_path, "--flood-duration-ms", str(flood_ms)],
                  adverts=not args.no_dnssd).start()
        if not args.no_dnssd:
            sim.wait_adverts(timeout=120)
        app = s.start_app(env={"QUEN_TABLE_DUMP": table_path}, responsive=True)
        started = time.monotonic()
        cpu0 = cpu_seconds(app.pid)
        rng = random.Random(256)
        clicks = 0
        while marks:
            elapsed = time.monotonic() - started
            if elapsed >= marks[0] * 60:
                mark = {"minute": round(elapsed / 60, 2), "rss_kb": memory_kb(app.pid)[0],
                        "cpu_s": round(cpu_seconds(app.pid) - cpu0, 1), "log_bytes": log_bytes(s),
                        "conmon_connects": connects(s, "conmon"), "manager_connects": connects(s, "manager"),
                        "clicks": clicks}
                figures["marks"].append(mark)
                print(json.dumps(mark), flush=True)
                marks.pop(0)
                continue
            click_cell(s, app.window, rng.randrange(VISIBLE_ROWS), rng.choice(["preferred", "sync"]))
            clicks += 1
            time.sleep(max(0.0, 1.0 - (time.monotonic() - started - elapsed)))
            check(app.running(), "the app ended")

        # The flood is over with the run (it started 5 s after the
        # simulator): the table catches up, then must say what the
        # simulator holds.
        time.sleep(QUIET_S)
        # Without DNS-SD no host name is known: that key is left out.
        diff = table_differences(request_dump(table_path, app.pid)["devices"],
                                 request_dump(state_path, sim.proc.pid), ignore=("host",) if args.no_dnssd else ())
        figures["table_matches"] = not diff
        figures["differences"] = diff[:20]
        app.terminate()
        app.wait_exit(60)

    rss = [m["rss_kb"] for m in figures["marks"]]
    figures["rss_spread_percent"] = round(100.0 * (max(rss[1:]) - min(rss[1:])) / min(rss[1:]), 1) if len(rss) > 1 else 0
    with open(args.out, "w") as f:
        json.dump(figures, f, indent=1)
    print(json.dumps({k: v for k, v in figures.items() if k != "marks"}), flush=True)
    return 0 if figures["table_matches"] else 1


if __name__ == "__main__":
    sys.exit(main())
