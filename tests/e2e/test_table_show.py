#!/usr/bin/python3
"""Show files end to end, on the simulator's default devices: the clocking
saved (Ctrl+Shift+S), five devices changed in the table, each in a setting
of its own, the network compared with the file (its finding first on the
health line, its chip showing exactly those five rows, marked), then the
file restored (its changes listed and asked once, each confirmed by its
device, the summary), after which the finding clears by itself. One
session: the steps share the network."""
import json
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import check, ocr, run_tests, wait_until
from table_support import (RATES, Sim, choose_in_combo, click_cell, click_first_finding, column_texts, expected_order,
                           file_dialog, finish, health_text, load_scenario, row_marks, window_shot)

FILE = "sound-check.json"
CHANGED = ["Amp-Rack-1", "FOH-Console", "Monitor-Desk", "Recorder", "Stagebox-A"]


def device(sim, name):
    return next(d for d in sim.state()["devices"] if d["name"] == name)


def test_saved_compared_and_restored(s):
    scenario = load_scenario()
    scenario["timeline"] = []
    sim = Sim(s, scenario).start().wait_adverts()
    app = s.start_app()
    order = expected_order(scenario)
    for name in order:
        s.wait_log(r"SRATE_STATUS received from \(%s\)" % re.escape(name))
    s.wait_responsive(app.window)

    s.key("ctrl+shift+s")
    file_dialog(s, "Save show file", FILE)
    path = os.path.join(s.home, FILE)
    wait_until(lambda: os.path.exists(path), 10, FILE)
    with open(path, encoding="utf-8") as f:
        saved = json.load(f)
    check(saved["savedBy"] == "Quendariset 1.0.0" and [d["name"] for d in saved["devices"]] == order,
          "show file %s" % saved)

    # Five devices drift, each changed in its row.
    row = order.index
    choose_in_combo(s, app.window, row("FOH-Console"), "rate", RATES.index(96000) - RATES.index(48000))
    choose_in_combo(s, app.window, row("Recorder"), "rate", RATES.index(48000) - RATES.index(44100))
    click_cell(s, app.window, row("Amp-Rack-1"), "preferred")
    click_cell(s, app.window, row("Monitor-Desk"), "sync")
    click_cell(s, app.window, row("Stagebox-A"), "preferred")
    wait_until(lambda: (device(sim, "FOH-Console")["sampleRate"] == 96000 and device(sim, "Recorder")["sampleRate"] == 48000
                        and device(sim, "Amp-Rack-1")["preferredLeader"]
                        and not device(sim, "Monitor-Desk")["syncToExternal"]
                        and not device(sim, "Stagebox-A")["preferredLeader"]), 20, "the five changes")

    # Compared: the first finding names the file; its chip shows exactly
    # the five rows, each marked.
    s.key("ctrl+shift+d")
    file_dialog(s, "Compare with show file", FILE)
    sentence = "5 devices differ from %s" % FILE
    s.wait_log(r"Clock health: problem: %s$" % re.escape(sentence), timeout=10)
    text = health_text(s, app.window, "compared")
    check("devices differ from %s" % FILE in text, "health line %r" % text)
    click_first_finding(s, app.window)
    time.sleep(0.5)
    shot, ox, oy = window_shot(s, app, "compared_filtered")
    shown = column_texts(shot, ox, oy, "name", 0, len(order))
    check(shown[:5] == CHANGED and not any(shown[5:]), "rows shown %s" % shown)
    check(row_marks(shot, ox, oy, 5) == ["problem"] * 5, "marks %s" % row_marks(shot, ox, oy, 5))

    # Restored: the changes listed and asked once, each confirmed.
    s.key("ctrl+shift+r")
    file_dialog(s, "Restore show file", FILE)
    question = s.wait_window("Restore %s" % FILE, timeout=10)
    time.sleep(0.5)
    listed = " ".join(ocr(s.screenshot("restore_question", window=question)).split())
    check("FOH-Console: sample rate 48000" in listed and "Stagebox-A: preferred leader on" in listed,
          "question: %r" % listed)
    s.xdo("key", "Return")
    title = "Restore %s: 5 changes on 5 devices" % FILE
    s.wait_window(title, timeout=30)
    s.wait_log(r"%s: 5 confirmed$" % re.escape(title), timeout=10)
    time.sleep(0.3)
    s.xdo("key", "Return")
    s.wait_no_window(title)
    for name, key, value in (("FOH-Console", "sampleRate", 48000), ("Recorder", "sampleRate", 44100),
                             ("Amp-Rack-1", "preferredLeader", False), ("Monitor-Desk", "syncToExternal", True),
                             ("Stagebox-A", "preferredLeader", True)):
        check(device(sim, name)[key] == value, "%s: the simulator has %s" % (name, device(sim, name)))

    # Everything matches again: the finding clears by itself, every row shows.
    s.wait_log(r"Clock health: cleared: \d+ devices? differs? from %s$" % re.escape(FILE), timeout=10)
    time.sleep(0.5)
    shot, ox, oy = window_shot(s, app, "restored")
    shown = column_texts(shot, ox, oy, "name", 0, len(order))
    check(shown == order, "rows shown after the restore %s" % shown)
    finish(s, app)
    sim.stop()


if __name__ == "__main__":
    run_tests(globals())
