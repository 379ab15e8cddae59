#!/usr/bin/python3
"""Where the CPU goes while the DNS-SD service is away, for the Windows
program under Wine with the stand-in DNS-SD library (docs/PERFORMANCE.md,
"The Windows program under Wine"): per round, a fresh WineSession with the
default scenario's devices advertised; once every row is complete, three
windows of the same length:

  before  the service running, the program idle;
  away    the bridge ended (every operation's connection closed, new ones
          refused), from the program's "stopped; retrying" line on;
  back    the bridge started again, from "is running again" on.

For each window: the scheduler's run time of every process of the session
(every process in its network namespace -- the program, Wine's server and
helper processes, avahi-daemon, the simulator, the bridge -- and its Xvfb),
in % of one core; the program's wake-ups (voluntary context switches) per
second, of all its threads and of its busiest threads; and the namespace's TCP connection attempts and
refused ones (/proc/PID/net/snmp: ActiveOpens, AttemptFails), which are the
program's tries to reach the service (nothing else in the namespace speaks
TCP). Beside them, when the program's run time comes while the service is
away: sampled every 50 ms, in 100 ms slots of a two-second cycle that
begins when the bridge was ended. The status line's count of the wait
("retrying (N s)") changes once a second, a try to reach the service is
made every two seconds: the two show as one and two peaks per cycle.

Usage (root; Xvfb, avahi, the Windows build's program and stand-in, the
Linux build's simulator and bridge):
  flock /run/quen-avahi.lock env QUEN_AVAHI_LOCK_HELD=1 QUEN_SIM=<linux sim> \\
      [QUEN_DNSSD_DLL=<dnssd.dll> QUEN_DNSSD_BRIDGE=<quen-dnssd-bridge>] \\
      python3 tests/controller/measure_wine_outage.py <wine template prefix> <Quendariset.exe> \\
      [rounds] [--seconds N]
"""
import argparse
import collections
import os
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from proc_figures import run_time  # noqa: E402
from quen_e2e import wait_until  # noqa: E402
from quen_wine import WineSession  # noqa: E402
from table_support import Sim, expected_order, load_scenario  # noqa: E402
from measure_app import complete_at  # noqa: E402

# The program's threads shown one by one: the busiest while the service is away.
THREADS_SHOWN = 4


def net_namespace(pid):
    try:
        return os.readlink("/proc/%d/ns/net" % pid)
    except OSError:
        return None


def process_name(pid):
    """The program's file name: for a Wine process the Windows program's
    (its command line's first word), else the command's."""
    try:
        with open("/proc/%d/cmdline" % pid, "rb") as f:
            argv = f.read().split(b"\0")
    except OSError:
        return None
    first = argv[0].decode(errors="replace") if argv and argv[0] else ""
    return first.replace("\\", "/").rsplit("/", 1)[-1] or "?"


def session_pids(s, app):
    """Every process in the session's namespace, and its Xvfb."""
    ns = net_namespace(app.pid)
    pids = [int(p) for p in os.listdir("/proc") if p.isdigit() and net_namespace(int(p)) == ns]
    return pids + [s.xvfb.pid]


def threads(pid):
    """{thread id: (run time in s, voluntary context switches)}."""
    out = {}
    for tid in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/schedstat" % (pid, tid)) as f:
                run = int(f.read().split()[0]) / 1e9
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                switches = next(int(line.split()[1]) for line in f if line.startswith("voluntary_ctxt_switches:"))
            out[int(tid)] = (run, switches)
        except (OSError, StopIteration):
            pass
    return out


def tcp_counters(pid):
    """ActiveOpens and AttemptFails of the network namespace pid runs in."""
    with open("/proc/%d/net/snmp" % pid) as f:
        rows = [line.split() for line in f if line.startswith("Tcp:")]
    fields = dict(zip(rows[0][1:], rows[1][1:]))
    return int(fields["ActiveOpens"]), int(fields["AttemptFails"])


def sample(s, app):
    times = {}
    for pid in session_pids(s, app):
        try:
            times[pid] = (process_name(pid), run_time(pid))
        except OSError:
            pass
    return time.monotonic(), times, threads(app.pid), tcp_counters(app.pid)


def window(s, app, seconds):
    """The figures of one window: ({process name: % of one core}, program's
    wake-ups per second, connection attempts, refused attempts, {thread id:
    (% of one core, wake-ups per second)})."""
    t0, times0, threads0, tcp0 = sample(s, app)
    time.sleep(seconds)
    t1, times1, threads1, tcp1 = sample(s, app)
    span = t1 - t0
    cpu = collections.Counter()
    for pid, (name, t) in times1.items():
        # A process that began inside the window counts from its start.
        cpu[name] += 100.0 * (t - times0.get(pid, (name, 0.0))[1]) / span
    per_thread = {tid: (100.0 * (run - threads0.get(tid, (0.0, 0))[0]) / span,
                        (switches - threads0.get(tid, (0.0, 0))[1]) / span)
                  for tid, (run, switches) in threads1.items()}
    wakes = sum(w for _, w in per_thread.values())
    return cpu, wakes, tcp1[0] - tcp0[0], tcp1[1] - tcp0[1], per_thread


# The profile of the run time while the service is away: samples, slots.
SAMPLE_S = 0.05
SLOT_S = 0.1
CYCLE_S = 2.0


def profile(app, origin, seconds):
    """The program's run time in each slot of the cycle, in ms per cycle,
    over seconds from now; origin is the cycle's start (monotonic)."""
    slots = [0.0] * int(round(CYCLE_S / SLOT_S))
    last_t, last_run = time.monotonic(), run_time(app.pid)
    end = last_t + seconds
    while last_t < end:
        time.sleep(SAMPLE_S)
        t, run = time.monotonic(), run_time(app.pid)
        phase = ((last_t + t) / 2 - origin) % CYCLE_S
        slots[int(phase / SLOT_S) % len(slots)] += run - last_run
        last_t, last_run = t, run
    cycles = seconds / CYCLE_S
    return [1000.0 * v / cycles for v in slots]


def one_round(template, app_path, index, seconds):
    scenario = dict(load_scenario(), timeline=[])
    names = expected_order(scenario)
    with WineSession(app_path, "measure_outage%d" % index, template, dnssd=True) as s:
        Sim(s, scenario).start().wait_adverts()
        app = s.start_app()
        wait_until(lambda: complete_at(s, names), 60, "all rows", interval=0.5)
        time.sleep(3.0)
        out = {"before": window(s, app, seconds)}
        stopped = time.monotonic()
        s.stop_dnssd()
        s.wait_log(r"Device discovery \(DNS-SD\) stopped; retrying", timeout=5)
        out["away"] = window(s, app, seconds)
        out["profile"] = profile(app, stopped, seconds)
        s.start_dnssd()
        s.wait_log(r"Device discovery \(DNS-SD\) is running again", timeout=10)
        out["back"] = window(s, app, seconds)
        return out


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("template")
    parser.add_argument("app")
    parser.add_argument("rounds", nargs="?", type=int, default=3)
    parser.add_argument("--seconds", type=float, default=10.0, help="length of each window")
    args = parser.parse_args()
    for i in range(args.rounds):
        result = one_round(os.path.abspath(args.template), os.path.abspath(args.app), i, args.seconds)
        slots = result.pop("profile")
        names = sorted({n for cpu, _, _, _, _ in result.values() for n in cpu},
                       key=lambda n: -result["away"][0].get(n, 0.0))
        print("round %d, %% of one core over %.0f s:" % (i + 1, args.seconds))
        print("  %-24s %8s %8s %8s" % ("process", "before", "away", "back"))
        for name in names:
            print("  %-24s %8.2f %8.2f %8.2f" % ((name,) + tuple(result[w][0].get(name, 0.0)
                                                               for w in ("before", "away", "back"))))
        print("  %-24s %8.2f %8.2f %8.2f" % (("all",) + tuple(sum(result[w][0].values())
                                                            for w in ("before", "away", "back"))))
        for label, k, fmt in (("program's wake-ups/s", 1, "%8.0f"), ("TCP connection attempts", 2, "%8d"),
                              ("  of them refused", 3, "%8d")):
            print("  %-24s %s %s %s" % ((label,) + tuple(fmt % result[w][k] for w in ("before", "away", "back"))))
        busiest = sorted(result["away"][4], key=lambda tid: -result["away"][4][tid][0])[:THREADS_SHOWN]
        for tid in busiest:
            print("  thread %-17d %s" % (tid, " ".join("%5.2f %%, %4.0f/s" % result[w][4].get(tid, (0.0, 0.0))
                                                      for w in ("before", "away", "back"))))
        print("  away, run time per %.0f ms slot of each %.0f s after the stop (ms): %s"
              % (1000 * SLOT_S, CYCLE_S, " ".join("%.1f" % v for v in slots)))
        sys.stdout.flush()


if __name__ == "__main__":
    main()
