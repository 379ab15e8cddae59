#!/usr/bin/python3
"""quendariset-cli.exe under Wine against the Linux simulator (list, set, and
watch ended with Ctrl+C), each test in a
quen_wine.WineSession (a private prefix and a network namespace of its own).
Without a DNS-SD library the devices come from the server's status messages
only; with the stand-in DNS-SD library (scripts/wine-dnssd.sh) list gives
the host names the resolves give, as on Linux.

  test_cli_wine.py <quendariset-cli.exe> --template DIR [--only TEST...]"""
import json
import os
import signal
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from quen_e2e import check, wait_until  # noqa: E402
from quen_wine import WINE, run_wine_tests  # noqa: E402
from table_support import Sim, load_scenario, table_key  # noqa: E402


def cli(s, *args, timeout=60):
    """Runs the tool under Wine; (exit code, stdout, stderr) with plain line ends."""
    r = s.run([WINE, s.app_path] + list(args), timeout=timeout, check_rc=False)
    return r.returncode, r.stdout.replace("\r\n", "\n"), r.stderr.replace("\r\n", "\n")


def sim_state(s, sim, path):
    before = os.stat(path).st_mtime_ns if os.path.exists(path) else None
    os.kill(sim.proc.pid, signal.SIGUSR1)
    wait_until(lambda: os.path.exists(path) and os.stat(path).st_mtime_ns != before, 10, "the state dump")
    with open(path) as f:
        return json.load(f)


def test_list_and_set(s):
    state_file = os.path.join(s.artifacts, "sim.state.json")
    sim = Sim(s, load_scenario(), args=["--state-file", state_file], adverts=False).start()

    code, out, err = cli(s, "--version")
    check(code == 0 and out == "quendariset-cli 1.0.0\n", "--version: %d %r %r" % (code, out, err))

    # Every device, from status messages alone; no host names without DNS-SD.
    started = time.monotonic()
    code, out, err = cli(s, "list", "--json")
    check(code == 0 and err == "", "list --json: exit %d, %r" % (code, err))
    devices = sim_state(s, sim, state_file)["devices"]
    names = [d["name"] for d in devices]
    want = sorted([dict(d, host=None, leader=None) for d in devices],
                  key=lambda d: d["name"].encode())
    listed = json.loads(out)
    check(listed == want, "list --json:\n%s\nsimulator:\n%s" % (json.dumps(listed, indent=1), json.dumps(want, indent=1)))
    print("list --json under Wine: %.1f s" % (time.monotonic() - started), flush=True)

    # A watcher beside the client that changes things; Ctrl+C (Wine turns
    # SIGINT into the console's Ctrl+C event) ends it.
    watch = s.spawn([WINE, s.app_path, "watch"], name="watch")
    watch_out = os.path.join(s.artifacts, "watch.out")
    wait_until(lambda: open(watch_out, encoding="utf-8").read().count("  Found ") == len(names), 30, "watch's devices")

    for args, code, says in ((["set", "FOH-Console", "--rate", "96000", "--preferred-leader", "on"], 0,
                              "FOH-Console: sample rate 96000 confirmed\nFOH-Console: preferred leader on confirmed\n"),
                             (["set", "Amp-Rack-1", "--rate", "192000"], 1,
                              "quendariset-cli: Amp-Rack-1: The device refused sample rate 192000: invalid data\n"),
                             (["set", "Nobody", "--rate", "48000"], 4, "quendariset-cli: no device named Nobody\n")):
        got, out, err = cli(s, *args)
        check(got == code and (out if code == 0 else err) == says, "%s: exit %d, %r %r" % (" ".join(args), got, out, err))
    devices = {d["name"]: d for d in sim_state(s, sim, state_file)["devices"]}
    check(devices["FOH-Console"]["sampleRate"] == 96000 and devices["FOH-Console"]["preferredLeader"]
          and devices["Amp-Rack-1"]["sampleRate"] == 96000, "simulator %s" % devices)

    wait_until(lambda: "  FOH-Console sample rate: 48000 \u2192 96000\r\n" in open(watch_out, encoding="utf-8", newline="").read(),
               10, "the change in watch")
    watch.send_signal(signal.SIGINT)
    check(watch.wait(20) == 0, "watch ended with %r after Ctrl+C" % watch.returncode)

    # The text table, with the new rate.
    code, out, err = cli(s, "list")
    check(code == 0 and "\nFOH-Console " in out and " 96000 " in out.split("\nFOH-Console ")[1].split("\n")[0],
          "list: exit %d\n%s%s" % (code, out, err))
    sim.stop()


def test_list_with_discovery(s):
    state_file = os.path.join(s.artifacts, "sim.state.json")
    sim = Sim(s, load_scenario(), args=["--state-file", state_file]).start().wait_adverts()
    started = time.monotonic()
    code, out, err = cli(s, "list", "--json")
    check(code == 0 and err == "", "list --json: exit %d, %r" % (code, err))
    # Every device with its host name, in the table's order.
    want = sorted([dict(d, leader=None) for d in sim_state(s, sim, state_file)["devices"]], key=table_key)
    listed = json.loads(out)
    check(listed == want, "list --json:\n%s\nsimulator:\n%s" % (json.dumps(listed, indent=1), json.dumps(want, indent=1)))
    print("list --json under Wine with discovery: %.1f s" % (time.monotonic() - started), flush=True)
    sim.stop()


test_list_with_discovery.dnssd = True


if __name__ == "__main__":
    run_wine_tests(globals())
