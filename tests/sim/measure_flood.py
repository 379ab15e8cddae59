#!/usr/bin/python3
"""Figures of the simulator under a status flood (docs/PERFORMANCE.md,
section "Simulator: status flood"): whether quendariset-sim keeps up with
flood256's 2,560 status messages a second, measured by a client of its own
on loopback (no window, no avahi):

  1. status messages received in each second of the flood, against the
     2,560 the scenario asks for;
  2. how far the messages fall behind the flood's schedule: for the n-th
     message, its arrival minus n / 2,560 s after the first one (the
     schedule), largest value over the run;
  3. the simulator's CPU time (utime + stime) over the flood, in % of one
     core, and its resident memory (VmRSS) at the flood's start and end;
  4. the final state: each device's last reported rate against the state
     file the simulator writes at exit.

Usage:
  python3 tests/sim/measure_flood.py <quendariset-sim> [--scenario flood256] [--seconds 60]
(--seconds shortens the flood through --flood-duration-ms, e.g. for soak256.)
"""
import argparse
import json
import os
import socket
import struct
import subprocess
import sys
import tempfile
import time

STATUS_CHANNEL, FROM_OTHER_DEVICES = 2, 1
NAMED_CHANNEL_MESSAGE = 0x0511
SRATE_STATUS = 0x0080
FLOOD_START_S = 5.0      # the scenarios' at_ms of the flood
RATE = 2560              # messages a second flood256 and soak256 ask for


def head(length, seq, opcode):
    return struct.pack("<5H", 0x1503, length, seq, opcode, 0)


def requests():
    name = b"measure".ljust(32, b"\0")
    yield head(44, 1, 0x0100) + name + struct.pack("<H", 10)                            # Connect
    yield head(16, 2, 0x0300) + struct.pack("<3H", STATUS_CHANNEL, FROM_OTHER_DEVICES, 0)  # Register
    yield head(15, 3, 0x0310) + struct.pack("<2H", STATUS_CHANNEL, 0) + b"\0"          # Subscribe to all


def proc_cpu_s(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def proc_rss_kb(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("sim")
    ap.add_argument("--scenario", default="flood256")
    ap.add_argument("--seconds", type=int, default=60)
    args = ap.parse_args()

    work = tempfile.mkdtemp(prefix="quensim-flood-")
    ports, state = os.path.join(work, "ports"), os.path.join(work, "state.json")
    sim = subprocess.Popen([args.sim, "--scenario", args.scenario, "--conmon-port", "0", "--manager-port", "0",
                            "--port-file", ports, "--state-file", state,
                            "--flood-duration-ms", str(args.seconds * 1000)], stderr=subprocess.DEVNULL)
    started = time.monotonic()
    while not os.path.exists(ports):
        time.sleep(0.01)
    conmon = int(dict(l.split() for l in open(ports))["conmon"])

    client = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    # Room for a second of messages, so that the client's own pauses do not
    # count against the simulator (SO_RCVBUFFORCE needs root).
    try:
        client.setsockopt(socket.SOL_SOCKET, 33, 8 << 20)
    except OSError:
        client.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 8 << 20)
    client.connect(("127.0.0.1", conmon))
    for r in requests():
        client.send(r)

    last_rate = {}
    arrivals = []
    cpu_start = rss_start = None
    end = started + FLOOD_START_S + args.seconds + 2
    client.settimeout(0.2)
    while time.monotonic() < end:
        try:
            m = client.recv(2048)
        except socket.timeout:
            continue
        if len(m) < 88 or struct.unpack_from("<H", m, 6)[0] != NAMED_CHANNEL_MESSAGE:
            continue
        if struct.unpack_from(">H", m, 74)[0] != SRATE_STATUS:
            continue
        name = m[16:48].split(b"\0")[0].decode()
        last_rate[name] = struct.unpack_from(">I", m, 84)[0]
        if time.monotonic() - started < FLOOD_START_S - 0.5:
            continue  # the initial status after subscribing
        if not arrivals:
            cpu_start, rss_start = proc_cpu_s(sim.pid), proc_rss_kb(sim.pid)
        arrivals.append(time.monotonic())
    cpu_end, rss_end = proc_cpu_s(sim.pid), proc_rss_kb(sim.pid)
    sim.terminate()
    sim.wait()

    first = arrivals[0]
    per_second = [0] * (args.seconds + 1)
    behind = 0.0
    for n, t in enumerate(arrivals):
        per_second[min(int(t - first), args.seconds)] += 1
        behind = max(behind, (t - first) - n / RATE)
    full = per_second[:args.seconds]
    span = arrivals[-1] - first
    final = {d["name"]: d["sampleRate"] for d in json.load(open(state))["devices"]}
    differ = [n for n, r in last_rate.items() if final.get(n) != r]

    print("messages: %d in %.2f s (expected %d); per second min %d, mean %.0f, max %d (expected %d)"
          % (len(arrivals), span, RATE * args.seconds, min(full), sum(full) / len(full), max(full), RATE))
    print("largest delay behind the schedule: %.1f ms" % (behind * 1000))
    print("simulator CPU: %.1f %% of one core; VmRSS %d kB at the start, %d kB at the end"
          % (100 * (cpu_end - cpu_start) / span, rss_start, rss_end))
    print("final state: %d devices, %d whose last reported rate differs from the state file"
          % (len(final), len(differ)))
    return 0 if not differ else 1


if __name__ == "__main__":
    sys.exit(main())
