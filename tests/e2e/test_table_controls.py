#!/usr/bin/python3
"""The row controls end to end: what the simulator receives when the user
clicks a toggle or picks a rate or a leader, and how the row follows."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import check, run_tests, wait_until
from table_support import (window_shot, finish, RATES, Sim, cell_text, choose_in_combo, click_cell, expected_order,
                           load_scenario, toggle_look)


def start(s, scenario=None):
    scenario = scenario or load_scenario()
    sim = Sim(s, scenario).start().wait_adverts()
    app = s.start_app()
    order = expected_order(scenario)
    # Ready once every device has answered its four initial requests.
    for name in order:
        s.wait_log(r"SRATE_STATUS received from \(%s\)" % name, timeout=20)
    wait_until(lambda: len(sim.sends(type_name="SRATE_CONTROL")) >= len(order), 20, "initial queries")
    time.sleep(0.5)
    return sim, app, order


def test_preferred_leader_toggle_sends_one_clocking_control(s):
    sim, app, order = start(s)
    row = order.index("FOH-Console")
    before = len(sim.sends("FOH-Console", "CLOCKING_CONTROL"))
    click_cell(s, app.window, row, "preferred")

    wait_until(lambda: len(sim.sends("FOH-Console", "CLOCKING_CONTROL")) > before, 10, "CLOCKING_CONTROL")
    time.sleep(1.0)
    sent = sim.sends("FOH-Console", "CLOCKING_CONTROL")[before:]
    check(len(sent) == 1, "one CLOCKING_CONTROL expected, got %s" % sent)
    body = sent[0][1]
    check(body["flags"] == 0x0002 and body["preferred"] == 1, "body %s" % body)
    lines = [l for l in s.log_lines() if l.endswith("Sending CLOCKING_CONTROL to (FOH-Console)")]
    check(len(lines) == 1, "log lines %s" % lines)

    # The device's new state comes back and the toggle shows it.
    shot, ox, oy = window_shot(s, app, "preferred_on")
    check(toggle_look(shot, ox, oy, row, "preferred") == "on", "toggle not on")

    # Off again: flags 0x0002, preferred 0.
    click_cell(s, app.window, row, "preferred")
    wait_until(lambda: len(sim.sends("FOH-Console", "CLOCKING_CONTROL")) > before + 1, 10, "second CLOCKING_CONTROL")
    body = sim.sends("FOH-Console", "CLOCKING_CONTROL")[-1][1]
    check(body["flags"] == 0x0002 and body["preferred"] == 0, "body %s" % body)
    finish(s, app)


def test_sync_toggle_sends_sync_field(s):
    sim, app, order = start(s)
    row = order.index("Monitor-Desk")          # synchronises to external: toggle on
    before = len(sim.sends("Monitor-Desk", "CLOCKING_CONTROL"))
    click_cell(s, app.window, row, "sync")
    wait_until(lambda: len(sim.sends("Monitor-Desk", "CLOCKING_CONTROL")) > before, 10, "CLOCKING_CONTROL")
    body = sim.sends("Monitor-Desk", "CLOCKING_CONTROL")[-1][1]
    check(body["flags"] == 0x0001 and body["sync_to_external"] == 0, "body %s" % body)
    shot, ox, oy = window_shot(s, app, "sync_off")
    check(cell_text(shot, ox, oy, row, "clock") == "Network", "clock source after sync off")
    finish(s, app)


def test_rate_combo_sends_srate_control_and_shows_confirmed_rate(s):
    sim, app, order = start(s)
    row = order.index("FOH-Console")           # 48000 now
    before = len(sim.sends("FOH-Console", "SRATE_CONTROL"))
    choose_in_combo(s, app.window, row, "rate", RATES.index(96000) - RATES.index(48000))

    wait_until(lambda: len(sim.sends("FOH-Console", "SRATE_CONTROL")) > before, 10, "SRATE_CONTROL")
    body = sim.sends("FOH-Console", "SRATE_CONTROL")[-1][1]
    check(body["flags"] == 1 and body["rate"] == 96000, "body %s" % body)
    s.wait_log(r"SetSampleRate: Sending SRATE_CONTROL 96000 to \(FOH-Console\)")
    shot, ox, oy = window_shot(s, app, "rate_96000")
    check(cell_text(shot, ox, oy, row, "rate") == "96000", "rate cell")
    finish(s, app)


def test_rate_the_device_refuses_is_logged(s):
    sim, app, order = start(s)
    row = order.index("Amp-Rack-1")            # 96000 now; accepts up to 96000 only
    choose_in_combo(s, app.window, row, "rate", RATES.index(192000) - RATES.index(96000))
    wait_until(lambda: any(b["rate"] == 192000 for _, b in sim.sends("Amp-Rack-1", "SRATE_CONTROL")),
               10, "SRATE_CONTROL 192000")
    s.wait_log(r"Got response for request 0x[0-9a-f]+: invalid data", timeout=5)
    check(app.running(), "the app ended")
    finish(s, app)


def test_makers_device_follows_its_leader(s):
    sim, app, order = start(s)
    leader_row = order.index("Stagebox-A")
    follower_row = order.index("Quen-DNT-Wall")
    # The follower's leader combo lists every other row, then "None".
    others = [n for n in order if n != "Quen-DNT-Wall"]
    choose_in_combo(s, app.window, follower_row, "leader", others.index("Stagebox-A") + 1)
    shot, ox, oy = window_shot(s, app, "leader_chosen")
    check(cell_text(shot, ox, oy, follower_row, "leader") == "Stagebox-A", "leader cell")

    before = len(sim.sends("Quen-DNT-Wall", "SRATE_CONTROL"))
    choose_in_combo(s, app.window, leader_row, "rate", RATES.index(96000) - RATES.index(48000))
    s.wait_log(r"SampleRateChanged 96000 to \(Quen-DNT-Wall\)", timeout=10)
    wait_until(lambda: any(b["rate"] == 96000 and b["flags"] == 1
                           for _, b in sim.sends("Quen-DNT-Wall", "SRATE_CONTROL")[before:]),
               10, "SRATE_CONTROL 96000 to the follower")
    wait_until(lambda: cell_text(window_shot(s, app, "follower")[0], ox, oy, follower_row, "rate") == "96000",
               10, "the follower's rate cell", interval=0.5)

    # Another maker's device with the same leader is set once, never follows.
    other_row = order.index("Recorder")
    choose_in_combo(s, app.window, other_row, "leader",
                    [n for n in order if n != "Recorder"].index("Stagebox-A") + 1)
    wait_until(lambda: any(b["rate"] == 96000 for _, b in sim.sends("Recorder", "SRATE_CONTROL")),
               10, "the leader's rate for Recorder")
    count = len(sim.sends("Recorder", "SRATE_CONTROL"))
    choose_in_combo(s, app.window, leader_row, "rate", RATES.index(48000) - RATES.index(96000))
    s.wait_log(r"SampleRateChanged 48000 to \(Quen-DNT-Wall\)", timeout=10)
    time.sleep(1.5)
    check(len(sim.sends("Recorder", "SRATE_CONTROL")) == count, "Recorder followed its leader")

    # "None" clears the leader and sends nothing.
    count = len(sim.sends("Quen-DNT-Wall"))
    choose_in_combo(s, app.window, follower_row, "leader", len(others) - others.index("Stagebox-A"))
    shot, ox, oy = window_shot(s, app, "leader_none")
    check(cell_text(shot, ox, oy, follower_row, "leader") == "None", "leader cell after None")
    time.sleep(1.0)
    check(len(sim.sends("Quen-DNT-Wall")) == count, "choosing None sent something")
    finish(s, app)


def test_saved_leader_is_applied_at_start_up(s):
    # Remembered from an earlier run: Quen-DNT-Wall (the maker's tag) follows
    # Stagebox-A; the saved name differs in letter case.
    s.write_settings({"NumMedianetDevices": 2,
                      "MedianetDevice0": "Stagebox-A", "MedianetMfgID0": "0000000000000000",
                      "MedianetLeader0": "",
                      "MedianetDevice1": "QUEN-DNT-WALL", "MedianetMfgID1": "5175656e00000000",
                      "MedianetLeader1": "Stagebox-A"})
    sim, app, order = start(s)
    follower_row = order.index("Quen-DNT-Wall")
    shot, ox, oy = window_shot(s, app, "saved_leader")
    check(cell_text(shot, ox, oy, follower_row, "leader") == "Stagebox-A", "stored leader not selected")

    leader_row = order.index("Stagebox-A")
    choose_in_combo(s, app.window, leader_row, "rate", RATES.index(88200) - RATES.index(48000))
    s.wait_log(r"SampleRateChanged 88200 to \(Quen-DNT-Wall\)", timeout=10)
    wait_until(lambda: any(b["rate"] == 88200 for _, b in sim.sends("Quen-DNT-Wall", "SRATE_CONTROL")),
               10, "SRATE_CONTROL 88200 to the follower")
    finish(s, app)
    # The leader is saved again at shutdown under the device's own name.
    settings = s.read_settings()
    saved = {settings.get("MedianetDevice%d" % i): settings.get("MedianetLeader%d" % i)
             for i in range(int(settings.get("NumMedianetDevices", 0)))}
    check(saved.get("Quen-DNT-Wall") == "Stagebox-A", "saved %s" % saved)


if __name__ == "__main__":
    run_tests(globals())
