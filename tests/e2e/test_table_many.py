#!/usr/bin/python3
"""Many devices at once, end to end, on the simulator's 64 devices: the
search field, a rate set on all 64 selected rows in one action and
confirmed by every device, the table exported as JSON (what the simulator
holds) and CSV, and the events pane with its list saved as text. One
session: the steps share the network."""
import csv
import json
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import BORDER, TITLE_BAR_H, check, ocr, run_tests, wait_until
from table_support import (ROOT, Sim, click_cell, column_texts, expected_order, file_dialog, finish, load_scenario,
                           window_shot)

SCENARIO = os.path.join(ROOT, "sim", "scenarios", "devices64.json")
VISIBLE_ROWS = 16
KEYS = ["name", "host", "model", "address", "clockSource", "role", "preferredLeader", "syncToExternal",
        "sampleRate", "leader", "online"]


def search(s, app, text):
    """Ctrl+F, the text typed; returns the names of the rows shown. (The
    keys go to the main window, which has the focus: xdotool's synchronous
    focus waits long for a window that has it already.)"""
    s.key("ctrl+f")
    s.xdo("key", "ctrl+a")
    s.xdo("type", "--delay", "30", text)
    time.sleep(0.5)
    shot, ox, oy = window_shot(s, app, "search_" + re.sub(r"\W", "_", text))
    return column_texts(shot, ox, oy, "name", 0, VISIBLE_ROWS)


def test_search_rate_for_all_export_and_events(s):
    scenario = load_scenario(SCENARIO)
    sim = Sim(s, scenario).start().wait_adverts(timeout=60)
    app = s.start_app()
    order = expected_order(scenario)
    for name in order:
        s.wait_log(r"SRATE_STATUS received from \(%s\)" % re.escape(name), timeout=60)
    s.wait_responsive(app.window)

    # The search narrows the rows as it is typed, by name or by address;
    # Escape shows them all again.
    quen = [n for n in order if n.startswith("Quen-DNT")]
    shown = search(s, app, "quen-dnt")
    check(shown == quen, "rows for 'quen-dnt': %s, expected %s" % (shown, quen))
    address = {d["name"]: d["address"] for d in scenario["devices"]}
    shown = search(s, app, address[order[3]])
    want = [n for n in order if address[order[3]] in address[n]]
    check(shown == want, "rows for %s: %s, expected %s" % (address[order[3]], shown, want))
    s.xdo("key", "Escape")
    time.sleep(0.3)
    shot, ox, oy = window_shot(s, app, "search_cleared")
    shown = column_texts(shot, ox, oy, "name", 0, VISIBLE_ROWS)
    check(shown == order[:VISIBLE_ROWS], "rows after Escape: %s" % shown)

    # Every row selected, one rate for all of them: each device confirms.
    click_cell(s, app.window, 0, "name")
    s.key("ctrl+a")
    s.key("ctrl+r")
    s.wait_window("Set rate for 64 devices", timeout=10)
    time.sleep(0.3)
    for _ in range(4):   # 44100, 48000, 88200, 96000
        s.xdo("key", "Down")
        time.sleep(0.1)
    s.xdo("key", "Return")
    title = "Sample rate 96 kHz for 64 devices"
    summary = s.wait_window(title, timeout=60)
    s.wait_log(r"%s: 64 confirmed$" % title, timeout=10)
    time.sleep(0.5)
    text = " ".join(ocr(s.screenshot("summary", window=summary)).split())
    check("64 confirmed" in text, "summary box: %r" % text)
    state = sim.state()
    rates = {d["name"]: d["sampleRate"] for d in state["devices"]}
    check(set(rates.values()) == {96000}, "the simulator's rates: %s" % rates)
    sends = sim.sends(type_name="SRATE_CONTROL")
    check(sorted(set(d for d, b in sends if b.get("rate") == 96000)) == sorted(order), "SRATE_CONTROL 96000 sent to %s"
          % sorted(set(d for d, b in sends if b.get("rate") == 96000)))
    s.xdo("key", "Return")
    s.wait_no_window(title)

    # Exported: the JSON is what the simulator holds, the CSV the same rows.
    s.key("ctrl+e")
    file_dialog(s, "Export table", "devices.json")
    path = os.path.join(s.home, "devices.json")
    wait_until(lambda: os.path.exists(path), 10, "devices.json")
    with open(path) as f:
        exported = json.load(f)
    check([d["name"] for d in exported] == order, "exported order %s" % [d["name"] for d in exported])
    held = {d["name"]: d for d in state["devices"]}
    for d in exported:
        check(list(d) == KEYS, "keys %s" % list(d))
        want = dict(held[d["name"]], leader=None)
        check(d == want, "exported %s, the simulator holds %s" % (d, want))
    s.key("ctrl+e")
    file_dialog(s, "Export table", "devices.csv")
    with open(os.path.join(s.home, "devices.csv"), newline="") as f:
        rows = list(csv.reader(f))
    check(rows[0] == KEYS and [r[0] for r in rows[1:]] == order, "CSV rows %s" % [r[0] for r in rows])
    check(all(r[KEYS.index("sampleRate")] == "96000" for r in rows[1:]), "CSV rates")

    # The events: saved as text, oldest first; the pane shows the newest
    # on top.
    s.key("ctrl+l")
    events = s.wait_window("Events", timeout=10)
    time.sleep(0.5)
    s.key("ctrl+s")
    file_dialog(s, "Save events", "events.txt")
    with open(os.path.join(s.home, "events.txt"), encoding="utf-8") as f:
        lines = f.read().splitlines()
    check(lines and "  Found " in lines[0], "first event %r" % lines[:1])
    stamps = [line[:23] for line in lines]
    check(stamps == sorted(stamps), "events not oldest first")
    changed = [line for line in lines if re.search(r"  \S+ sample rate: (48000|44100) \u2192 96000$", line)]
    at96 = sum(1 for d in scenario["devices"] if d.get("sample_rate") == 96000)
    check(len(changed) == 64 - at96, "%d rate changes in the events, expected %d" % (len(changed), 64 - at96))
    check(any("  Cleared: " in line for line in lines), "no finding cleared in the events")
    # (Read until the pane is drawn again where the file dialog was.)
    def top_row():
        shot = s.screenshot("events", window=events)
        return ocr(shot, BORDER + 10, BORDER + TITLE_BAR_H + 10, 740, 22)
    wait_until(lambda: lines[-1][11:23] in top_row(), 10, "the newest event (%r) on the pane's top row" % lines[-1])
    finish(s, app)


if __name__ == "__main__":
    run_tests(globals())
