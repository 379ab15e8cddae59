#!/usr/bin/python3
"""quendariset-cli end to end: the program against the simulator program, in
a network namespace with its own avahi-daemon (quen_e2e.Session), so that
devices are found by browsing as on a real network.

  test_cli.py <quendariset-cli> --netns NAME [--only TEST...]

The simulator is $QUEN_SIM (table_support.Sim). Each test is one session:
the default scenario (list, list --json and the state dump, watch while
other clients change things, each option of set, the interfaces), the
refusals scenario with a device that is advertised but never answers, the
clock-health scenarios (health raised, set on several devices or --all,
health cleared), the hostile scenario's names and odd leader rates, a show
file saved, compared and put back, no services at all; serve (its metrics
against the simulator, the control server gone and back, its HTTP answers),
and a real Prometheus scraping it while the simulator's clock gets two
leaders."""
import json
import os
import re
import signal
import subprocess
import sys
import time
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "e2e"))
from quen_e2e import SANITIZER_MARKERS, check, run_tests, wait_until  # noqa: E402
from table_support import Sim, load_scenario, table_key  # noqa: E402

REFUSALS = os.path.join(HERE, "..", "..", "sim", "scenarios", "refusals.json")
HOSTILE = os.path.join(HERE, "..", "..", "sim", "scenarios", "hostile.json")
# A zone half an hour off the hour, so that the offset is worth checking.
ZONE = {"TZ": "QCT-5:30"}


def cli(s, *args, timeout=30, env=None):
    """Runs the tool in the session's namespace; (exit code, stdout, stderr, seconds)."""
    started = time.monotonic()
    r = s.run([s.app_path] + list(args), env=env, timeout=timeout, check_rc=False)
    for marker in SANITIZER_MARKERS:
        check(marker not in r.stderr, "%s: %s" % (" ".join(args), r.stderr[-4000:]))
    return r.returncode, r.stdout, r.stderr, time.monotonic() - started


def expect(s, args, code, out=None, err=None):
    """Runs the tool and checks its exit code and that out and err hold the texts given."""
    got, stdout, stderr, _ = cli(s, *args)
    check(got == code, "%s: exit %d, not %d\n%s%s" % (" ".join(args), got, code, stdout, stderr))
    check(out is None or out in stdout, "%s: no %r in\n%s" % (" ".join(args), out, stdout))
    check(err is None or err in stderr, "%s: no %r in\n%s" % (" ".join(args), err, stderr))
    return stdout


def start_sim(s, scenario, name="sim"):
    state_file = os.path.join(s.artifacts, "%s.state.json" % name)
    sim = Sim(s, scenario, args=["--state-file", state_file], name=name).start().wait_adverts()
    sim.state_file = state_file
    return sim


def sim_state(sim):
    """The simulator's state dump, asked for with SIGUSR1."""
    before = os.stat(sim.state_file).st_mtime_ns if os.path.exists(sim.state_file) else None
    os.kill(sim.proc.pid, signal.SIGUSR1)
    wait_until(lambda: os.path.exists(sim.state_file) and os.stat(sim.state_file).st_mtime_ns != before,
               10, "the state dump")
    with open(sim.state_file) as f:
        return json.load(f)


def watch_events(path):
    """The events watch --json has written so far (whole lines only)."""
    with open(path, encoding="utf-8") as f:
        return [json.loads(line) for line in f if line.endswith("}\n")]


def expected_rows(state):
    """The simulator's devices as list --json gives them, in the table's order
    (no leader is chosen by anyone)."""
    rows = [dict(d, leader=None) for d in state["devices"]]
    return sorted(rows, key=table_key)


def check_list_agrees(s, sim):
    code, out, err, seconds = cli(s, "list", "--json")
    check(code == 0 and err == "", "list --json: exit %d\n%s" % (code, err))
    listed = json.loads(out)
    want = expected_rows(sim_state(sim))
    check(listed == want, "list --json:\n%s\nsimulator:\n%s" % (json.dumps(listed, indent=1), json.dumps(want, indent=1)))
    return seconds


def test_default_scenario(s):
    scenario = load_scenario()
    # A change in the simulator's own timeline, for watch to see.
    scenario["timeline"] = [{"at_ms": 15000, "action": "set", "device": "Quen-DNT-Mic", "sample_rate": 48000}]
    sim = start_sim(s, scenario)

    # list: once every device found has reported, well within 3 s.
    code, out, err, seconds = cli(s, "list")
    check(code == 0 and err == "", "list: exit %d\n%s" % (code, err))
    check(seconds < 3.0, "list took %.1f s" % seconds)
    lines = out.splitlines()
    check(re.split(r"\s{2,}", lines[0]) == ["NAME", "HOST", "MODEL", "ADDRESS", "CLOCK", "ROLE", "PREFERRED", "SYNC",
                                            "RATE", "LEADER"], "header %r" % lines[0])
    rows = [re.split(r"\s{2,}", line) for line in lines[1:]]
    want = [[d["name"], d["host"], d["model"], d["address"], d["clockSource"], d["role"],
             "yes" if d["preferredLeader"] else "no", "yes" if d["syncToExternal"] else "no", str(d["sampleRate"]), "-"]
            for d in expected_rows(sim_state(sim))]
    check(rows == want, "list:\n%s\nexpected:\n%s" % (out, want))
    seconds = check_list_agrees(s, sim)
    check(seconds < 3.0, "list --json took %.1f s" % seconds)

    # Two watchers beside the clients that change things.
    watch_json = s.spawn([s.app_path, "watch", "--json"], env=ZONE, name="watch-json")
    watch_text = s.spawn([s.app_path, "watch"], name="watch-text")
    json_out = os.path.join(s.artifacts, "watch-json.out")
    wait_until(lambda: len([e for e in watch_events(json_out) if e["event"] == "found"]) == len(scenario["devices"]),
               10, "watch to find the devices")

    # Each option of set, confirmed by the device and in the simulator.
    cases = [
        (["set", "foh-console", "--rate", "96000"], "FOH-Console: sample rate 96000 confirmed",
         "FOH-Console", {"sampleRate": 96000}),
        (["set", "Amp-Rack-1", "--preferred-leader", "on"], "Amp-Rack-1: preferred leader on confirmed",
         "Amp-Rack-1", {"preferredLeader": True}),
        (["set", "Monitor-Desk", "--sync-external", "off"], "Monitor-Desk: sync to external off confirmed",
         "Monitor-Desk", {"syncToExternal": False, "clockSource": "network"}),
        (["set", "Recorder", "--leader", "Stagebox-A"], "Recorder: sample rate 48000 confirmed",
         "Recorder", {"sampleRate": 48000}),
        (["set", "Recorder", "--leader", "none"], "Recorder: leader none", "Recorder", {"sampleRate": 48000}),
    ]
    for args, says, device, values in cases:
        expect(s, args, 0, out=says)
        got = next(d for d in sim_state(sim)["devices"] if d["name"] == device)
        check(all(got[k] == v for k, v in values.items()), "%s: simulator has %s" % (" ".join(args), got))
    # The next list agrees with the simulator.
    check_list_agrees(s, sim)

    # The timeline's change reaches both watchers; each ends at its signal.
    wait_until(lambda: any(e["event"] == "sampleRate" and e["device"] == "Quen-DNT-Mic" for e in watch_events(json_out)),
               30, "the timeline's change in watch")
    for proc, sig in ((watch_json, signal.SIGINT), (watch_text, signal.SIGTERM)):
        proc.send_signal(sig)
        check(proc.wait(10) == 0, "watch ended with %r after %s" % (proc.returncode, sig))
    events = watch_events(json_out)
    found = sorted(e["device"] for e in events if e["event"] == "found")
    check(found == sorted(d["name"] for d in scenario["devices"]), "found %s" % found)
    changes = [(e["event"], e["device"], e["from"], e["to"]) for e in events if e["event"] != "found"]
    for change in (("sampleRate", "FOH-Console", "48000", "96000"), ("preferredLeader", "Amp-Rack-1", "off", "on"),
                   ("syncToExternal", "Monitor-Desk", "on", "off"), ("clockSource", "Monitor-Desk", "external", "network"),
                   ("sampleRate", "Recorder", "44100", "48000"), ("sampleRate", "Quen-DNT-Mic", "44100", "48000")):
        check(change in changes, "watch --json has no %s: %s" % (change, changes))
    check(all(re.fullmatch(r"\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}\+05:30", e["time"]) for e in events),
          "times %s" % [e["time"] for e in events[:3]])
    text = open(os.path.join(s.artifacts, "watch-text.out"), encoding="utf-8").read()
    check(re.search(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  Quen-DNT-Mic sample rate: 44100 \u2192 48000$", text, re.M),
          "watch:\n%s" % text)

    # The interfaces, and a new choice applied by the manager.
    expect(s, ["interfaces"], 0, out="primary")
    expect(s, ["interfaces", "set", "Ethernet 2", "Wi-Fi"], 0, out="primary Ethernet 2, secondary Wi-Fi: applied")
    manager = sim_state(sim)["manager"]
    check(manager["primary"] == "Ethernet 2" and manager["secondary"] == "Wi-Fi", "manager %s" % manager)
    listed = json.loads(expect(s, ["--json", "interfaces"], 0))
    check(listed["primary"] == "Ethernet 2" and listed["secondary"] == "Wi-Fi"
          and [i["name"] for i in listed["interfaces"]] == ["Ethernet", "Ethernet 2", "Wi-Fi"], "interfaces %s" % listed)

    # The other exit codes.
    for args, code, err in ((["set", "Nobody", "--rate", "48000"], 4, "no device named Nobody"),
                            (["interfaces", "set", "Token Ring"], 4, "no interface named Token Ring"),
                            (["set", "Recorder", "--rate", "48001"], 2, "--rate takes 44100"),
                            (["lsit"], 2, "unknown command 'lsit'")):
        expect(s, args, code, err=err)
    expect(s, ["--version"], 0, out="quendariset-cli 1.0.0\n")
    expect(s, ["list", "--help"], 0, out="Exit codes:")
    sim.stop()


def test_refusals_and_a_device_that_never_answers(s):
    sim = start_sim(s, load_scenario(REFUSALS))
    # Advertised, but the server knows no such device: found by browsing,
    # its queries answered "not found", its status never comes.
    s.spawn(["avahi-publish", "-s", "Ghost-Box", "_netaudio-cmc._udp", "8800", "id=00000000000000ee", "process=0"],
            name="ghost")
    wait_until(lambda: ";Ghost-Box;" in s.run(["avahi-browse", "-rtp", "_netaudio-cmc._udp"], check_rc=False).stdout,
               20, "the ghost's advert", interval=0.3)

    code, out, err, seconds = cli(s, "list", "--timeout", "20")
    check(code == 1, "list: exit %d" % code)
    check(err == "quendariset-cli: Ghost-Box did not report its status (no model, address, clocking, sample rate)\n",
          "list: %r" % err)
    check(re.search(r"^Ghost-Box\s", out, re.M) and re.search(r"^Stagebox-A\s", out, re.M), "list:\n%s" % out)
    # Not held up to the timeout: once its queries have ended (behind those
    # of the silent FOH-Console, a second each), a second's grace.
    check(seconds < 10.0, "list took %.1f s" % seconds)

    for args, code, says in (
            (["set", "Amp-Rack-1", "--rate", "192000"], 1,
             "quendariset-cli: Amp-Rack-1: The device refused sample rate 192000: invalid data\n"),
            (["set", "FOH-Console", "--rate", "44100"], 1,
             "quendariset-cli: FOH-Console: The device did not answer the request for sample rate 44100 within 1 second\n"),
            (["set", "Recorder", "--rate", "48000"], 0, "")):
        got, _, stderr, _ = cli(s, *args)
        check(got == code and stderr.startswith(says), "%s: exit %d, %r" % (" ".join(args), got, stderr))
    devices = {d["name"]: d for d in sim_state(sim)["devices"]}
    check(devices["Amp-Rack-1"]["sampleRate"] == 96000 and devices["Recorder"]["sampleRate"] == 48000,
          "simulator %s" % devices)
    sim.stop()


def test_health_raised_and_cleared(s):
    """Each health scenario's finding in health (text and --json, exit 1
    for a problem), then cleared by set on one device, several or --all."""
    scenarios = os.path.join(HERE, "..", "..", "sim", "scenarios")
    cases = [
        ("health-mixed-rates", "problem", "2 devices at 96 kHz, the leader at 48 kHz: Amp-Rack-03 and Monitor-Desk-06",
         ["set", "--all", "--rate", "48000"]),
        ("health-sync-follower", "problem", "Sync to external is on for a follower: Wall-Panel-04",
         ["set", "Wall-Panel-04", "--sync-external", "off"]),
        ("health-two-preferred", "note", "2 preferred leaders: FOH-Console and Quen-DNT-05",
         ["set", "Quen-DNT-05", "Stagebox-02", "--preferred-leader", "off"]),
    ]
    for name, severity, sentence, fix in cases:
        sim = start_sim(s, load_scenario(os.path.join(scenarios, name + ".json")), name=name)
        problem = severity == "problem"
        expect(s, ["health"], 1 if problem else 0, out="%s  %s\n" % (severity.ljust(7), sentence))
        report = json.loads(expect(s, ["health", "--json"], 1 if problem else 0))
        check(report["ok"] == (not problem) and any(f["text"] == sentence and f["severity"] == severity
                                                     for f in report["findings"]),
              "%s: health --json %s" % (name, report))
        expect(s, fix, 0)
        expect(s, ["health"], 0, out="1 leader: FOH-Console \u00b7 8 devices at 48 kHz\n")
        sim.stop()


def display_width(text):
    """Terminal columns of a text: wide characters two, combining ones none."""
    return sum(0 if unicodedata.combining(c) else 2 if unicodedata.east_asian_width(c) in "WF" else 1 for c in text)


def test_hostile_names(s):
    """The hostile scenario's names and models (terminal escapes, line
    breaks, invalid UTF-8, cut inside a character) in list's text and JSON,
    and set --leader refusing a leader at 12345 Hz. Its throwaway adverts
    are left out: the window's test has them."""
    scenario = load_scenario(HOSTILE)
    del scenario["throwaway_adverts"]
    scenario["timeline"] = []
    start_sim(s, scenario)

    def run(*args):
        r = subprocess.run(s._in_netns([s.app_path] + list(args)), env=s.env(), capture_output=True, timeout=60)
        for marker in SANITIZER_MARKERS:
            check(marker.encode() not in r.stderr, "%s: %r" % (" ".join(args), r.stderr[-4000:]))
        try:
            return r.returncode, r.stdout.decode("utf-8"), r.stderr.decode("utf-8")
        except UnicodeDecodeError as e:
            raise AssertionError("%s: output not valid UTF-8 (%s): %r" % (" ".join(args), e, r.stdout + r.stderr))

    code, out, err = run("list")
    check(code == 0 and err == "", "list: exit %d\n%s" % (code, err))
    bad = re.search(r"[\x00-\x09\x0b-\x1f\x7f-\x9f]", out)
    check(bad is None, "list holds %r:\n%r" % (bad and bad.group(0), out))
    lines = out.splitlines()
    check(len(lines) == 1 + len([d for d in scenario["devices"] if d.get("online", True)]), "list:\n%s" % out)

    def starts(line):
        return [display_width(line[:m.start()]) for m in re.finditer(r"(?:^|(?<=\s\s))\S", line)]
    columns = starts(lines[0])
    for line in lines[1:]:
        check(set(starts(line)) <= set(columns), "a row out of its columns:\n%s\n%s" % (lines[0], line))
    for name in (r"Title\x1b]0;Owned\x07X", r"NL\x0a12:00:00 Forged line", "Lone\ufffdContinuation"):
        check(any(line.startswith(name + "  ") for line in lines), "no row for %r:\n%s" % (name, out))

    code, out, err = run("list", "--json")
    check(code == 0 and err == "", "list --json: exit %d\n%s" % (code, err))
    names = [d["name"] for d in json.loads(out)]
    check("Title\x1b]0;Owned\x07X" in names and "Evil\rGood-Device" in names, "list --json names %r" % names)

    code, out, err = run("set", "--leader", "Quen-Odd-Leader", "Quen-Follower-1")
    check(code == 1 and "Quen-Odd-Leader" in err and "12345" in err, "set --leader: exit %d, %r" % (code, err))
def test_show_file_saved_compared_and_put_back(s):
    scenario = load_scenario()
    scenario["timeline"] = []
    sim = start_sim(s, scenario)
    path = os.path.join(s.artifacts, "sound-check.json")
    expect(s, ["show", "save", path], 0, out="Saved 7 devices to %s\n" % path)
    with open(path, encoding="utf-8") as f:
        saved = json.load(f)
    check(saved["format"] == "quendariset-show" and saved["savedBy"] == "quendariset-cli 1.0.0"
          and len(saved["devices"]) == 7, "show file %s" % saved)

    # Five devices drift, each in a setting of its own.
    for args in (["FOH-Console", "--rate", "96000"], ["Amp-Rack-1", "--preferred-leader", "on"],
                 ["Monitor-Desk", "--sync-external", "off"], ["Recorder", "--rate", "48000"],
                 ["Stagebox-A", "--preferred-leader", "off"]):
        expect(s, ["set"] + args, 0)
    drift = ["Amp-Rack-1: preferred leader on, saved off", "FOH-Console: sample rate 96000, saved 48000",
             "Monitor-Desk: sync to external off, saved on", "Recorder: sample rate 48000, saved 44100",
             "Stagebox-A: preferred leader off, saved on"]
    out = expect(s, ["show", "diff", path], 1)
    check(sorted(out.splitlines()) == drift, "show diff:\n%s" % out)
    report = json.loads(expect(s, ["show", "diff", path, "--json"], 1))
    check(not report["equal"] and report["devicesDiffering"] == 5
          and sorted(d["text"] for d in report["differences"]) == drift, "show diff --json %s" % report)

    # A dry run sends nothing.
    out = expect(s, ["show", "apply", path, "--dry-run"], 0)
    check(len(out.splitlines()) == 5 and "FOH-Console: sample rate 48000" in out.splitlines(), "dry run:\n%s" % out)
    check(next(d for d in sim_state(sim)["devices"] if d["name"] == "FOH-Console")["sampleRate"] == 96000,
          "the dry run changed FOH-Console")

    # A damaged file is refused with its place, before anything is sent.
    damaged = os.path.join(s.artifacts, "damaged.json")
    with open(path, encoding="utf-8") as f:
        text = f.read()
    for broken, place in ((text[:len(text) // 2], "line %d, column " % (text[:len(text) // 2].count("\n") + 1)),
                          (text.replace('"sampleRate": 48000', '"sampleRate": -48000', 1),
                           "/devices/1/sampleRate: -48000 is not a sample rate")):
        with open(damaged, "w", encoding="utf-8") as f:
            f.write(broken)
        for command in ("apply", "diff"):
            code, out, err, _ = cli(s, "show", command, damaged)
            check(code == 5 and out == "" and err.startswith("quendariset-cli: %s: %s" % (damaged, place)),
                  "show %s of a damaged file: exit %d, %r" % (command, code, err))
    check(next(d for d in sim_state(sim)["devices"] if d["name"] == "FOH-Console")["sampleRate"] == 96000,
          "a damaged file changed FOH-Console")

    # Put back: each change confirmed, and the network matches again.
    out = expect(s, ["show", "apply", path], 0)
    check(sorted(out.splitlines()) == ["Amp-Rack-1: preferred leader off confirmed",
                                       "FOH-Console: sample rate 48000 confirmed",
                                       "Monitor-Desk: sync to external on confirmed",
                                       "Recorder: sample rate 44100 confirmed",
                                       "Stagebox-A: preferred leader on confirmed"], "show apply:\n%s" % out)
    expect(s, ["show", "diff", path], 0, out="The network matches %s\n" % path)
    devices = {d["name"]: d for d in sim_state(sim)["devices"]}
    check(devices["FOH-Console"]["sampleRate"] == 48000 and devices["Recorder"]["sampleRate"] == 44100
          and devices["Monitor-Desk"]["syncToExternal"] and devices["Stagebox-A"]["preferredLeader"]
          and not devices["Amp-Rack-1"]["preferredLeader"], "simulator %s" % devices)
    sim.stop()


def test_without_the_services(s):
    for args, says in ((["list"], "the control server (UDP port 8900 on this computer) does not answer"),
                       (["interfaces"], "the configuration manager (UDP port 8850 on this computer) does not answer")):
        code, out, err, seconds = cli(s, *args)
        check(code == 3 and out == "" and says in err, "%s: exit %d, %r" % (" ".join(args), code, err))
        # Three seconds for the service, not the timeout.
        check(seconds < 6.0, "%s took %.1f s" % (" ".join(args), seconds))


SERVE_PORT = 9732
PROMETHEUS_PORT = 9090
ALERT_RULES = os.path.join(HERE, "..", "..", "quendariset-alerts.yml")
# Any HTTP GET in the session's namespace: prints the status, then the body.
HTTP_GET = """import sys, urllib.request, urllib.error
try:
    r = urllib.request.urlopen(sys.argv[1], timeout=5)
    status, body = r.status, r.read()
except urllib.error.HTTPError as e:
    status, body = e.code, e.read()
sys.stdout.write("%d\\n%s" % (status, body.decode("utf-8")))
"""


def http_get(s, url):
    """(status, body) of a GET in the namespace; status 0 when nobody answers."""
    r = s.run([sys.executable, "-c", HTTP_GET, url], check_rc=False, timeout=30)
    if r.returncode != 0:
        return 0, r.stderr
    status, _, body = r.stdout.partition("\n")
    return int(status), body


def scrape(s, path="/metrics"):
    return http_get(s, "http://127.0.0.1:%d%s" % (SERVE_PORT, path))


def parse_metrics(text):
    """{(name, ((label, value), ...)): value} of the exposition's samples."""
    samples = {}
    for line in text.splitlines():
        if not line or line.startswith("#"):
            continue
        m = re.fullmatch(r"(\w+)(?:\{(.*)\})? (\S+)", line)
        check(m, "not a sample: %r" % line)
        labels = tuple(sorted((k, re.sub(r"\\(.)", lambda e: "\n" if e.group(1) == "n" else e.group(1), v))
                              for k, v in re.findall(r'(\w+)="((?:[^"\\]|\\.)*)"', m.group(2) or "")))
        samples[(m.group(1), labels)] = float(m.group(3))
    return samples


def device_gauges(samples):
    """{device: {gauge: value}} of the per-device gauges."""
    out = {}
    for (name, labels), value in samples.items():
        d = dict(labels)
        if name.startswith("quendariset_device_") and name not in ("quendariset_device_info",
                                                                      "quendariset_device_health_finding"):
            out.setdefault(d["device"], {})[name[len("quendariset_device_"):]] = value
    return out


def simulator_gauges(state):
    """The per-device gauges the simulator's state calls for."""
    return {d["name"]: {"online": 1.0 if d["online"] else 0.0, "sample_rate_hertz": float(d["sampleRate"]),
                        "clock_leader": 1.0 if d["online"] and d["role"] == "leader" else 0.0,
                        "preferred_leader": 1.0 if d["preferredLeader"] else 0.0,
                        "sync_external": 1.0 if d["syncToExternal"] else 0.0}
            for d in state["devices"]}


def gauges_agree(s, sim):
    status, text = scrape(s)
    return status == 200 and device_gauges(parse_metrics(text)) == simulator_gauges(sim_state(sim))


def service_up(s, service="control"):
    status, text = scrape(s)
    samples = parse_metrics(text) if status == 200 else {}
    return samples.get(("quendariset_service_up", (("service", service),)))


def test_serve(s):
    scenario = load_scenario()
    scenario["timeline"] = [{"at_ms": 12000, "action": "set", "device": "Quen-DNT-Mic", "sample_rate": 48000}]
    sim = start_sim(s, scenario)
    serve = s.spawn([s.app_path, "serve"], name="serve")
    wait_until(lambda: gauges_agree(s, sim), 10, "serve's gauges to agree with the simulator")
    status, text = scrape(s)
    metrics_file = os.path.join(s.artifacts, "metrics.txt")
    with open(metrics_file, "w", encoding="utf-8") as f:
        f.write(text)
    lint = subprocess.run(["promtool", "check", "metrics"], input=text, capture_output=True, text=True)
    check(lint.returncode == 0, "promtool check metrics:\n%s%s" % (lint.stdout, lint.stderr))
    samples = parse_metrics(text)
    want_info = {d["name"]: (("address", d["address"]), ("device", d["name"]), ("host", d["host"]),
                             ("model", d["model"])) for d in sim_state(sim)["devices"]}
    got_info = {dict(labels)["device"]: labels for (name, labels) in samples if name == "quendariset_device_info"}
    check(got_info == want_info, "device_info %s, not %s" % (got_info, want_info))
    check(samples[("quendariset_service_up", (("service", "manager"),))] == 1.0, "the manager is not up")

    # /devices is list --json, /health is health --json with its status.
    status, devices = scrape(s, "/devices")
    check(status == 200 and json.loads(devices) == expected_rows(sim_state(sim)), "/devices: %d %s" % (status, devices))
    status, health = scrape(s, "/health")
    report = json.loads(health)
    _, cli_health, _, _ = cli(s, "health", "--json")
    check(report == json.loads(cli_health), "/health %s, health --json %s" % (health, cli_health))
    check(status == (200 if report["ok"] else 503), "/health: %d for %s" % (status, report))
    status, index = scrape(s, "/")
    check(status == 200 and 'href="metrics"' in index, "/: %d %s" % (status, index))
    check(scrape(s, "/nothing")[0] == 404, "/nothing is not 404")

    # A change by another client, and one in the simulator's own timeline:
    # the gauges follow each within two seconds.
    expect(s, ["set", "Recorder", "--rate", "48000"], 0)
    started = time.monotonic()
    wait_until(lambda: gauges_agree(s, sim), 2.0, "the gauges to follow set")
    sim_out = os.path.join(s.artifacts, "sim0.out")
    wait_until(lambda: "timeline: set Quen-DNT-Mic" in open(sim_out, encoding="utf-8").read(), 20,
               "the timeline's change")
    started = time.monotonic()
    wait_until(lambda: gauges_agree(s, sim), 2.0, "the gauges to follow the timeline")
    print("serve: the timeline's change scraped after %.2f s" % (time.monotonic() - started))

    # The control server and the manager go away: 0, serve goes on; back: 1.
    sim.stop()
    wait_until(lambda: service_up(s) == 0.0 and service_up(s, "manager") == 0.0, 15, "service_up 0")
    check(serve.poll() is None, "serve ended with the services: %r" % serve.returncode)
    sim.start().wait_adverts()
    wait_until(lambda: service_up(s) == 1.0 and service_up(s, "manager") == 1.0, 30, "service_up 1 again")
    wait_until(lambda: gauges_agree(s, sim), 10, "the gauges after the services came back")

    # A second serve on the same port says so; another address warns.
    code, out, err, _ = cli(s, "serve")
    check(code == 1 and "cannot listen on 127.0.0.1 port 9732" in err, "a second serve: %d %r" % (code, err))
    other = s.spawn([s.app_path, "serve", "--listen", "0.0.0.0:9733"], name="serve-any")
    other_out = os.path.join(s.artifacts, "serve-any.out")
    wait_until(lambda: "serving http://0.0.0.0:9733/" in open(other_out, encoding="utf-8").read(), 10,
               "serve on 0.0.0.0")
    check("warning: listening on 0.0.0.0, not only on this computer" in open(other_out, encoding="utf-8").read(),
          "no warning for 0.0.0.0")
    for proc, sig in ((other, signal.SIGINT), (serve, signal.SIGTERM)):
        proc.send_signal(sig)
        check(proc.wait(5) == 0, "serve ended with %r after %s" % (proc.returncode, sig))
    for name in ("serve.out", "serve-any.out"):
        text = open(os.path.join(s.artifacts, name), encoding="utf-8").read()
        for marker in SANITIZER_MARKERS:
            check(marker not in text, "%s: %s" % (name, text[-4000:]))
    sim.stop()


def prometheus_alerts(s):
    status, body = http_get(s, "http://127.0.0.1:%d/api/v1/alerts" % PROMETHEUS_PORT)
    return json.loads(body)["data"]["alerts"] if status == 200 else None


def prometheus_query(s, query):
    import urllib.parse
    status, body = http_get(s, "http://127.0.0.1:%d/api/v1/query?query=%s" % (PROMETHEUS_PORT,
                                                                            urllib.parse.quote(query)))
    return json.loads(body)["data"]["result"] if status == 200 else None


def test_prometheus_sees_two_leaders_raised_and_cleared(s):
    """Prometheus scrapes serve every second with the shipped rules; the
    simulator's clock splits into two domains (two leaders) and joins again."""
    scenario = load_scenario(os.path.join(HERE, "..", "..", "sim", "scenarios", "health-two-leaders.json"))
    split = [d["name"] for d in scenario["devices"] if d.get("clock_domain")]
    for d in scenario["devices"]:
        d.pop("clock_domain", None)
    scenario["timeline"] = ([{"at_ms": 8000, "action": "set", "device": n, "clock_domain": "B"} for n in split]
                            + [{"at_ms": 40000, "action": "set", "device": n, "clock_domain": ""} for n in split])
    sim = start_sim(s, scenario, name="two-leaders")
    s.spawn([s.app_path, "serve"], name="serve")
    config = os.path.join(s.artifacts, "prometheus.yml")
    with open(config, "w") as f:
        f.write("global:\n  scrape_interval: 1s\n  evaluation_interval: 1s\n"
                "rule_files:\n  - %s\n"
                "scrape_configs:\n  - job_name: quendariset\n    static_configs:\n"
                "      - targets: ['127.0.0.1:%d']\n" % (os.path.abspath(ALERT_RULES), SERVE_PORT))
    s.spawn(["prometheus", "--config.file=" + config, "--storage.tsdb.path=" + os.path.join(s.artifacts, "tsdb"),
             "--web.listen-address=127.0.0.1:%d" % PROMETHEUS_PORT, "--log.level=warn"], name="prometheus")

    def up():
        result = prometheus_query(s, 'up{job="quendariset"}')
        return result and result[0]["value"][1] == "1"
    wait_until(up, 30, "Prometheus to scrape serve (up == 1)", interval=0.5)

    def firing():
        alerts = prometheus_alerts(s) or []
        return [a for a in alerts if a["labels"]["alertname"] == "QuendarisetSeveralClockLeaders"
                and a["state"] == "firing"]
    alerts = wait_until(firing, 40, "the two-leaders alert to fire", interval=0.5)
    summary = alerts[0]["annotations"]["summary"]
    check(summary == "Several devices lead the clock on 127.0.0.1:%d: FOH-Console, Monitor-Desk-06" % SERVE_PORT,
          "summary %r" % summary)
    check(up(), "up is not 1 while the alert fires")
    wait_until(lambda: prometheus_alerts(s) is not None and not any(
        a["labels"]["alertname"] == "QuendarisetSeveralClockLeaders" for a in prometheus_alerts(s)),
        30, "the two-leaders alert to clear", interval=0.5)
    sim.stop()


if __name__ == "__main__":
    run_tests(globals())
