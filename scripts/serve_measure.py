#!/usr/bin/python3
"""Figures of quendariset-cli serve for docs/PERFORMANCE.md (not part of the
test suite), in a network namespace of its own without avahi (the devices
come from the control server's status messages), side by side in one run:

Without DNS-SD (no D-Bus in the namespace), so that nothing outside it joins.

  1. 512 devices (the simulator's devices512): a scrape of /metrics and of
     /devices (each on a kept-alive connection, many times), against
     `quendariset-cli list --json` of the same devices (a new process each
     time, as a cron job would run it), and against the floor: the same
     HTTP library serving a static file of the size of /metrics
     (serve_floor);
  2. CPU of serve with the 512 devices idle, not scraped and scraped every
     15 s;
  3. memory of serve scraped every second while 256 devices flood it
     (soak256: 2,560 status messages a second), sampled every 10 s for
     --minutes (60 for the hour).

Usage (root; the normal build's quendariset-cli, quendariset-sim and
tests/cli/serve_floor):
  python3 scripts/serve_measure.py <build dir> [--minutes N] [--out FILE]"""
import argparse
import http.client
import json
import os
import statistics
import subprocess
import sys
import tempfile
import time

ROOT = os.path.abspath(os.path.join(os.path.dirname(__file__), ".."))
sys.path.insert(0, os.path.join(ROOT, "tests", "controller"))
from proc_figures import memory_kb, run_time   # noqa: E402

NETNS = "quen-serve-measure"
PORT = 9732
FLOOR_PORT = 9733
SCRAPES = 200
LIST_RUNS = 10
IDLE_S = 120


def in_ns(argv):
    # No D-Bus: avahi-daemons of other namespaces (other tests) are reached
    # over the one system bus, and their devices must not join these.
    return ["ip", "netns", "exec", NETNS, "env", "DBUS_SYSTEM_BUS_ADDRESS=unix:path=/nonexistent",
            "AVAHI_COMPAT_NOWARN=1"] + argv


def start(argv, log):
    return subprocess.Popen(in_ns(argv), stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)


def stop(proc):
    if proc.poll() is None:
        proc.terminate()
        proc.wait(10)


def get(path, port=PORT):
    """Status and body of one GET on a new connection, from inside the namespace."""
    code = ("import sys, urllib.request\n"
            "r = urllib.request.urlopen('http://127.0.0.1:%d%s', timeout=10)\n"
            "sys.stdout.write(r.read().decode())\n" % (port, path))
    r = subprocess.run(in_ns([sys.executable, "-c", code]), capture_output=True, text=True)
    return r.returncode, r.stdout


# Timed in the namespace by a child that keeps one connection alive.
TIMER = """import http.client, json, sys, time
port, path, n = int(sys.argv[1]), sys.argv[2], int(sys.argv[3])
c = http.client.HTTPConnection("127.0.0.1", port)
times, size = [], 0
for _ in range(n):
    t = time.perf_counter()
    c.request("GET", path)
    r = c.getresponse()
    size = len(r.read())
    times.append(time.perf_counter() - t)
print(json.dumps({"ms": [x * 1000 for x in times], "bytes": size}))
"""


def timed_gets(path, port=PORT, n=SCRAPES):
    r = subprocess.run(in_ns([sys.executable, "-c", TIMER, str(port), path, str(n)]), capture_output=True,
                       text=True, check=True)
    return json.loads(r.stdout)


def summary(ms):
    ms = sorted(ms)
    return {"median_ms": round(statistics.median(ms), 2), "p95_ms": round(ms[int(len(ms) * 0.95) - 1], 2),
            "n": len(ms)}


def wait_devices(count, timeout=60):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        rc, body = get("/devices")
        if rc == 0 and len(json.loads(body)) >= count:
            return
        time.sleep(0.5)
    raise RuntimeError("serve did not list %d devices" % count)


def cpu_over(pid, seconds, scrape_every=None):
    before = run_time(pid)
    end = time.monotonic() + seconds
    next_scrape = time.monotonic()
    while time.monotonic() < end:
        if scrape_every is not None and time.monotonic() >= next_scrape:
            get("/metrics")
            next_scrape += scrape_every
        time.sleep(0.1)
    return round((run_time(pid) - before) / seconds * 100, 3)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("build")
    ap.add_argument("--minutes", type=float, default=60)
    ap.add_argument("--out", default=os.path.join(ROOT, "build", "serve-measure.json"))
    args = ap.parse_args()
    cli = os.path.join(args.build, "src", "cli", "quendariset-cli")
    sim = os.path.join(args.build, "sim", "quendariset-sim")
    floor = os.path.join(args.build, "tests", "cli", "serve_floor")
    figures = {}
    logs = tempfile.mkdtemp(prefix="serve-measure-")
    subprocess.run(["ip", "netns", "add", NETNS], check=True)
    procs = []
    try:
        subprocess.run(["ip", "-n", NETNS, "link", "set", "lo", "up"], check=True)
        log = open(os.path.join(logs, "sim512.out"), "w")
        procs.append(start([sim, "--scenario", os.path.join(ROOT, "sim", "scenarios", "devices512.json")], log))
        time.sleep(1)
        serve = start([cli, "serve"], open(os.path.join(logs, "serve512.out"), "w"))
        procs.append(serve)
        wait_devices(512)
        time.sleep(3)

        # 1. One run of each, side by side.
        metrics = timed_gets("/metrics")
        devices = timed_gets("/devices")
        metrics_file = os.path.join(logs, "metrics.txt")
        with open(metrics_file, "w") as f:
            f.write(get("/metrics")[1])
        procs.append(start([floor, metrics_file, str(FLOOR_PORT)], open(os.path.join(logs, "floor.out"), "w")))
        time.sleep(0.5)
        static = timed_gets("/file", FLOOR_PORT)
        list_ms, list_failures = [], []
        for _ in range(LIST_RUNS):
            t = time.perf_counter()
            r = subprocess.run(in_ns([cli, "list", "--json"]), capture_output=True, text=True)
            list_ms.append((time.perf_counter() - t) * 1000)
            if r.returncode != 0:
                list_failures.append("exit %d: %s" % (r.returncode, r.stderr.strip()[:300]))
        figures["512 devices"] = {
            "/metrics": dict(summary(metrics["ms"]), bytes=metrics["bytes"]),
            "/devices": dict(summary(devices["ms"]), bytes=devices["bytes"]),
            "static file, same size, same library": dict(summary(static["ms"]), bytes=static["bytes"]),
            "list --json (a new process)": dict(summary(list_ms), failures=list_failures),
        }
        print(json.dumps(figures, indent=1), flush=True)

        # 2. CPU, idle and scraped every 15 s (the scrapes' own clients are
        # other processes).
        figures["cpu percent of one core, 512 devices"] = {
            "not scraped": cpu_over(serve.pid, IDLE_S),
            "scraped every 15 s": cpu_over(serve.pid, IDLE_S, scrape_every=15),
        }
        figures["rss kB, 512 devices, after the CPU runs"] = memory_kb(serve.pid)[0]
        print(json.dumps(figures, indent=1), flush=True)
        for p in reversed(procs):
            stop(p)
        procs = []

        # 3. Memory under the flood, scraped every second.
        procs.append(start([sim, "--scenario", os.path.join(ROOT, "sim", "scenarios", "soak256.json")],
                           open(os.path.join(logs, "sim256.out"), "w")))
        time.sleep(1)
        serve = start([cli, "serve"], open(os.path.join(logs, "serve256.out"), "w"))
        procs.append(serve)
        wait_devices(256)
        samples = []
        started = time.monotonic()
        next_sample = started
        cpu_before = run_time(serve.pid)
        while time.monotonic() - started < args.minutes * 60:
            rc, _ = get("/metrics")
            if rc != 0 or serve.poll() is not None:
                raise RuntimeError("serve stopped answering")
            if time.monotonic() >= next_sample:
                samples.append((round(time.monotonic() - started), memory_kb(serve.pid)[0]))
                next_sample += 10
            time.sleep(max(0.0, 1.0 - (time.monotonic() - started) % 1.0))
        kb = [m for _, m in samples]
        figures["flood, scraped every second"] = {
            "minutes": args.minutes, "rss_kb_first": kb[0], "rss_kb_at_1_min": next(
                (m for t, m in samples if t >= 60), kb[-1]), "rss_kb_last": kb[-1], "rss_kb_max": max(kb), "hwm_kb": memory_kb(serve.pid)[1],
            "cpu_percent": round((run_time(serve.pid) - cpu_before) / (time.monotonic() - started) * 100, 1),
            "samples": samples}
    finally:
        for p in reversed(procs):
            stop(p)
        subprocess.run(["ip", "netns", "del", NETNS])
    with open(args.out, "w") as f:
        json.dump(figures, f, indent=1)
    print(json.dumps({k: v for k, v in figures.items()}, indent=1))
    print("serve_measure: %s (logs in %s)" % (args.out, logs))


if __name__ == "__main__":
    main()
