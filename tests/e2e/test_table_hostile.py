#!/usr/bin/python3
"""The window against the simulator's hostile scenario: names with terminal
escapes, line breaks, spreadsheet formulas and invalid UTF-8, models with
invalid UTF-8 and cut inside a character, saved leaders at 12345 Hz and
4294967295 Hz, 600 adverts that never report and a device that joins after
them.

Every device of the server gets its row (the table dump), the health line
and the events show; once the window is closed the log, the saved events,
the CSV export and the settings file hold valid UTF-8 and no control
character but line ends; the next start reads the settings back. No
request for a rate the controls do not offer is ever sent. One session, two
starts of the window."""
import csv
import io
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import check, run_tests, wait_until
from table_support import (RATES, ROOT, Sim, avahi_unescape, file_dialog, finish, health_text, load_scenario,
                           request_dump)

SCENARIO = os.path.join(ROOT, "sim", "scenarios", "hostile.json")
NAME_BYTES = 31                 # a name as the control messages hold it
MAX_DEVICES = 512               # rows the table holds
QUEN_TAG = "5175656e00000000"   # "Quen" and four zero bytes
# The followers the settings file gives a leader whose rate is not one of
# the six: nothing may be sent to them.
SAVED_LEADERS = {"Quen-Follower-1": "Quen-Odd-Leader", "Quen-Follower-2": "Quen-Odd-Leader",
                 "Quen-Follower-3": "Quen-Max-Rate"}
# Any control character but the line end.
CONTROL = re.compile(r"[\x00-\x09\x0b-\x1f\x7f-\x9f]")


def raw_name(dev):
    if "name" in dev:
        return dev["name"].encode("utf-8")
    return bytes.fromhex(dev["name_hex"])


def shown(text):
    """A text compared without regard to how many U+FFFD stand for one bad
    sequence (decoders differ in that)."""
    return re.sub("\ufffd+", "\ufffd", text)


def faithful(raw):
    """The name as the table holds it (its first 31 bytes), as JSON gives it."""
    return shown(raw[:NAME_BYTES].decode("utf-8", errors="replace"))


def check_clean_text(path, what):
    """The file is valid UTF-8 and holds no control character but line ends
    (CR only before LF); returns its text."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise AssertionError("%s is not valid UTF-8: %s near %r" % (what, e, data[max(0, e.start - 40):e.end + 10]))
    bad = CONTROL.search(text.replace("\r\n", "\n"))
    check(bad is None, "%s holds %r: %r" % (what, bad and bad.group(0),
                                             bad and text.replace("\r\n", "\n")[max(0, bad.start() - 60):bad.end() + 20]))
    return text


def this_run(s):
    """The log's lines since the program's latest start (the log keeps the
    end of earlier runs above the line that opens a run)."""
    lines = s.log_lines()
    starts = [i for i, line in enumerate(lines) if line.startswith("Log started")]
    return lines[starts[-1]:] if starts else lines


def test_hostile_names_rates_and_adverts(s):
    scenario = load_scenario(SCENARIO)
    devices = scenario["devices"]
    s.write_settings(dict([("NumMedianetDevices", len(SAVED_LEADERS))]
                          + [kv for i, (follower, leader) in enumerate(SAVED_LEADERS.items())
                             for kv in (("MedianetDevice%d" % i, follower), ("MedianetMfgID%d" % i, QUEN_TAG),
                                        ("MedianetLeader%d" % i, leader))]))
    # Names with invalid UTF-8 cannot be advertised (avahi refuses them):
    # those devices come from their status messages alone.
    # The adverts browsed, not resolved (resolving hundreds at a time takes
    # minutes; the app resolves them itself).
    # avahi publishes them over a minute or two: once more than the table
    # holds are out, the window starts.
    sim = Sim(s, scenario).start(timeout=120)
    want = {d["name"] for d in devices if "name" in d and d.get("online", True)}
    seen = []

    def browsed():
        r = s.run(["avahi-browse", "-tp", "_netaudio-cmc._udp"], check_rc=False, timeout=60)
        names = {avahi_unescape(f[3]) for f in (line.split(";") for line in r.stdout.splitlines())
                 if len(f) > 3 and f[0] == "+"}
        seen[:] = [len(names)]
        return want <= names and len(names - want) > MAX_DEVICES
    wait_until(browsed, 150, "adverts of the devices and more than %d throwaways (%s so far)" % (MAX_DEVICES, seen),
               interval=2.0)
    table_path = os.path.join(s.artifacts, "table.json")
    app = s.start_app(env={"QUEN_TABLE_DUMP": table_path})
    s.wait_responsive(app.window)

    # Every device the server knows gets a row, the late one too, after the
    # throwaway adverts.
    online = [d for d in devices if d.get("online", True)]
    want = {faithful(raw_name(d)) for d in online}

    def rows():
        return [shown(r["name"]) for r in request_dump(table_path, app.pid)["devices"]]
    wait_until(lambda: want <= set(rows()), 60, "a row for every device: %s" % sorted(want - set(rows())),
               interval=1.0)
    wait_until(lambda: "Late-Device" in rows(), 180, "a row for the device that joined the full table", interval=1.0)
    # When the throwaways filled the table before the device joined (on a
    # loaded machine the window takes them in more slowly), the device got
    # the entry of one that never reported.
    lines = this_run(s)
    full = [i for i, line in enumerate(lines) if "Device table full (%d devices)" % MAX_DEVICES in line]
    late = [i for i, line in enumerate(lines) if "(Late-Device)" in line]
    if full and late and full[0] < late[0]:
        check(any("gives its entry to (Late-Device), which reports" in line for line in lines),
              "the full table gave no entry to the device that joined")
    print("the table %s before the device joined" % ("was full" if full and late and full[0] < late[0]
                                                       else "was not full"))
    names = rows()
    check(all(names.count(n) == 1 for n in want), "devices with more than one row: %s"
          % sorted(n for n in want if names.count(n) != 1))
    # The name longer than the control messages' field: its advert and its
    # statuses are one device.
    check(len([n for n in names if n.startswith("Long-Name-")]) == 1, "the long name's rows: %s"
          % [n for n in names if n.startswith("Long-Name-")])

    # The saved leaders' rates are not followed, and say so.
    s.wait_log(r"Leader rate not followed: \(Quen-Odd-Leader\) reports 12345 Hz", timeout=30)
    s.wait_log(r"Leader rate not followed: \(Quen-Max-Rate\) reports 4294967295 Hz", timeout=30)
    check(health_text(s, app.window) != "", "no health line")

    # Exported as CSV: a name a spreadsheet would run begins with "'".
    s.key("ctrl+e")
    file_dialog(s, "Export table", "devices.csv")
    csv_path = os.path.join(s.home, "devices.csv")
    wait_until(lambda: os.path.exists(csv_path), 10, "devices.csv")
    exported = [r[0] for r in csv.reader(io.StringIO(check_clean_text(csv_path, "the CSV export")))][1:]
    for formula in ('=HYPERLINK("//x.test","Click")', "+Plus-Device", "-Minus-Device", "@At-Device"):
        check("'" + formula in exported, "CSV: %r not guarded: %s" % (formula, exported))

    # The events, saved as text: one line each.
    s.focus(app.window)
    s.key("ctrl+l")
    s.wait_window("Events", timeout=10)
    time.sleep(0.5)
    s.key("ctrl+s")
    file_dialog(s, "Save events", "events.txt")
    events = check_clean_text(os.path.join(s.home, "events.txt"), "the saved events").splitlines()
    check(any("  Found " in line for line in events), "no device found in the events")
    check(any("12345" in line and "not a supported sample rate" in line for line in events),
          "the events do not say why the leader's rate was not followed")
    stamp = re.compile(r"^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3}  ")
    check(all(stamp.match(line) for line in events), "an event line without its time: %s"
          % [line for line in events if not stamp.match(line)][:3])
    finish(s, app)

    # Nothing at a rate the controls do not offer was asked for.
    # (A query carries rate 0.)
    sent = [(d, b.get("rate")) for d, b in sim.sends(type_name="SRATE_CONTROL") if b.get("rate")]
    check(all(rate in RATES for _, rate in sent), "SRATE_CONTROL at other rates: %s"
          % [x for x in sent if x[1] not in RATES])
    check(not any(d in SAVED_LEADERS for d, _ in sent), "a follower of an odd leader was sent a rate: %s" % sent)

    log = check_clean_text(s.log_path, "the log")
    forged = [line for line in log.splitlines() if "Forged line" in line and not line.startswith("20")]
    check(not forged, "a name forged a log line: %s" % forged)
    check_clean_text(s.settings_path, "the settings file")
    saved = s.read_settings()   # strict XML
    check(int(saved.get("NumMedianetDevices", "0")) >= len(online), "settings saved %s devices"
          % saved.get("NumMedianetDevices"))

    # The next start reads the settings back: the saved leaders again.
    app = s.start_app()
    s.wait_responsive(app.window)
    wait_until(lambda: any("Leader rate not followed: (Quen-Odd-Leader)" in line for line in this_run(s)), 60,
               "the saved leader read back")
    finish(s, app)
    check(not any("Settings file could not be read" in line for line in s.log_lines()),
          "the settings file was not read back")
    check(not os.path.exists(s.settings_path + ".bad"), "the settings file was kept aside as unreadable")
    check_clean_text(s.log_path, "the log")
    sim.stop()


if __name__ == "__main__":
    run_tests(globals())
