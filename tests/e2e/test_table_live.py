#!/usr/bin/python3
"""The live table end to end: rows in the table's order however and whenever
devices are learned, devices that arrive after start-up, withdrawn adverts,
hundreds of devices scrolling under a fixed header, the settings of more
than sixteen devices, and cells that show what the device confirmed."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import check, ocr, run_tests, wait_until
from table_support import (RATES, ROOT, Sim, cell_text, choose_in_combo, click_cell, column_texts, expected_order,
                           finish, gray_pixels, load_scenario, row_log_order, scroll_rows, scrolled_to_end,
                           toggle_look, window_shot)

QUEN_TAG = "5175656e00000000"


def late_device(name, host, number, **extra):
    dev = {"name": name, "host": host, "device_id": "001dc1fffe2e%04x" % number, "manufacturer": "Acme",
           "model_id": "LT1", "model": "LT-1", "address": "192.0.2.%d" % (40 + number),
           "sample_rate": 48000, "online": False}
    dev.update(extra)
    return dev


def test_later_devices_get_rows_in_order_and_withdrawn_ones_go_offline(s):
    scenario = load_scenario()
    scenario["devices"] += [
        late_device("Late-Arrival", "late-arrival-2e01", 1),
        late_device("Quen-DNT-Late", "Quen-DNT-2e02", 2, manufacturer="Quen"),
        late_device("Early-Bird", "early-bird-2e03", 3),
    ]
    scenario["timeline"] = [
        {"at_ms": 5000, "action": "join", "device": "Quen-DNT-Late"},
        {"at_ms": 5500, "action": "join", "device": "Late-Arrival"},
        {"at_ms": 6000, "action": "join", "device": "Early-Bird"},
        {"at_ms": 9000, "action": "leave", "device": "Monitor-Desk"},
        {"at_ms": 22000, "action": "join", "device": "Monitor-Desk"},
    ]
    # Remembered from a run with more than 16 devices: the 19th saved device
    # is one of these, with its leader. The count is beyond what the table
    # holds: the first 512 are read (those missing are empty).
    saved = {"NumMedianetDevices": 600}
    for i in range(20):
        saved["MedianetDevice%d" % i] = "Old-%02d" % i
        saved["MedianetMfgID%d" % i] = "0000000000000000"
        saved["MedianetLeader%d" % i] = ""
    saved.update({"MedianetDevice18": "Quen-DNT-Wall", "MedianetMfgID18": QUEN_TAG,
                  "MedianetLeader18": "Stagebox-A"})
    s.write_settings(saved)

    sim = Sim(s, scenario).start().wait_adverts()
    app = s.start_app()
    s.wait_log(r"Adding new device \(Early-Bird\)", timeout=30)
    s.wait_log(r"Found \(Early-Bird/early-bird-2e03\)", timeout=10)
    names = [d["name"] for d in scenario["devices"]]
    order = expected_order(scenario, names=names)
    # A device found after the start-up gets its four requests like the others.
    for name in ("Late-Arrival", "Quen-DNT-Late", "Early-Bird"):
        for kind in ("MANF_VERSIONS_REQUEST", "INTERFACE_REQUEST", "CLOCKING_CONTROL", "SRATE_CONTROL"):
            wait_until(lambda: sim.sends(name, kind), 10, "%s to %s" % (kind, name))

    # Monitor-Desk's adverts go: its row stays, greyed, "Offline", its
    # controls do nothing. (Screenshots first, read later: reading is slow.)
    s.wait_log(r"Device offline \(Monitor-Desk\)", timeout=20)
    time.sleep(0.5)
    offline_shot, ox, oy = window_shot(s, app, "offline")
    row = order.index("Monitor-Desk")
    before = len(sim.sends("Monitor-Desk"))
    click_cell(s, app.window, row, "preferred")
    time.sleep(1.5)
    check(len(sim.sends("Monitor-Desk")) == before, "a disabled control sent something")
    check(not any(l.endswith("Device back online (Monitor-Desk)") for l in s.log_lines()),
          "Monitor-Desk came back too early for the test")

    # Rows in the table's order, the late ones among them.
    check(row_log_order(s)[-3:] == ["Quen-DNT-Late", "Late-Arrival", "Early-Bird"], "added %s" % row_log_order(s))
    shown = column_texts(offline_shot, ox, oy, "name", 0, len(order))
    check(shown == order, "rows shown %s, expected %s" % (shown, order))
    wall = order.index("Quen-DNT-Wall")
    check(cell_text(offline_shot, ox, oy, wall, "leader") == "Stagebox-A", "the 19th saved device's leader")
    s.wait_log(r"Settings list 600 devices; the first 512 are read", timeout=1)
    check(cell_text(offline_shot, ox, oy, row, "multicast") == "Offline", "role of the offline row")
    bright = lambda r: max(gray_pixels(offline_shot, ox + 10, oy + 50 + 30 * r, 200, 24))
    check(bright(row) < bright(row - 1) - 40, "the offline row is not greyed")

    # Back: the row lives again and the device is asked for its state.
    s.wait_log(r"Device back online \(Monitor-Desk\)", timeout=30)
    wait_until(lambda: len(sim.sends("Monitor-Desk", "MANF_VERSIONS_REQUEST")) >= 2, 10, "requests after return")
    wait_until(lambda: cell_text(window_shot(s, app, "online_again")[0], ox, oy, row, "multicast") == "Follower",
               10, "the role shown again", interval=0.5)
    finish(s, app)

    values = s.read_settings()
    count = int(values.get("NumMedianetDevices", "0"))
    check(count == len(names), "NumMedianetDevices %d" % count)
    saved_leaders = {values.get("MedianetDevice%d" % i): values.get("MedianetLeader%d" % i) for i in range(count)}
    check(saved_leaders.get("Quen-DNT-Wall") == "Stagebox-A", "saved leaders %s" % saved_leaders)


def test_hundreds_of_devices_scroll_in_order(s):
    scenario = load_scenario(os.path.join(ROOT, "sim", "scenarios", "devices256.json"))
    count = len(scenario["devices"])
    sim = Sim(s, scenario).start().wait_adverts(timeout=120)
    app = s.start_app()
    wait_until(lambda: len(row_log_order(s)) >= count, 60, "%d rows" % count, interval=0.5)
    # The order needs every host name (the maker's hosts sort last).
    wait_until(lambda: sum(1 for l in s.log_lines() if " Found (" in l) >= count, 60, "every advert")
    order = expected_order(scenario)

    shown = []

    def first_page():
        shot, ox, oy = window_shot(s, app, "many_top")
        shown[:] = column_texts(shot, ox, oy, "name", 0, 16)
        return shown == order[:16]
    try:
        wait_until(first_page, 30, "the first rows", interval=1.0)
    except AssertionError:
        check(False, "first rows %s, expected %s" % (shown, order[:16]))

    # Scrolled to the end: the header stays where it was, the last rows show.
    scroll_rows(s, app.window, 250)
    end = scrolled_to_end(count)
    first = -(-end // 30)   # the first row wholly below the header
    shot, ox, oy = window_shot(s, app, "many_end")
    check(ocr(shot, ox + 10, oy + 10, 200, 34).strip() == "Device name", "the header after scrolling")
    shown = column_texts(shot, ox, oy, "name", first, count - first, scrolled=end)
    check(shown == order[first:], "last rows %s, expected %s" % (shown, order[first:]))

    # A control of a scrolled row acts on its own device.
    row = count - 3
    before = len(sim.sends(order[row], "CLOCKING_CONTROL"))
    click_cell(s, app.window, row, "preferred", scrolled=end)
    wait_until(lambda: len(sim.sends(order[row], "CLOCKING_CONTROL")) > before, 10,
               "CLOCKING_CONTROL to %s" % order[row])
    wait_until(lambda: toggle_look(window_shot(s, app, "many_click")[0], ox, oy, row, "preferred", scrolled=end)
               == "on", 10, "the toggle of %s on" % order[row], interval=0.5)
    finish(s, app)

    # Every device is saved, under the same keys as always.
    values = s.read_settings()
    check(int(values.get("NumMedianetDevices", "0")) == count, "NumMedianetDevices %s" % values.get("NumMedianetDevices"))
    saved = {values.get("MedianetDevice%d" % i) for i in range(count)}
    check(saved == {d["name"] for d in scenario["devices"]}, "saved names differ")


def test_cells_show_what_the_device_confirmed(s):
    scenario = load_scenario(os.path.join(ROOT, "sim", "scenarios", "refusals.json"))
    sim = Sim(s, scenario).start().wait_adverts()
    app = s.start_app()
    order = expected_order(scenario)
    for name in order:
        s.wait_log(r"SRATE_STATUS received from \(%s\)" % name, timeout=30)
    time.sleep(0.5)

    # A rate outside the six choices shows its number.
    shot, ox, oy = window_shot(s, app, "odd_rate")
    check(cell_text(shot, ox, oy, order.index("Odd-Rate"), "rate") == "32000", "Odd-Rate's rate cell")

    # Asked of a device that never answers: back to what it reported once
    # the request's second is over, saying so. (Its request waits behind
    # those of the start-up, which FOH-Console leaves unanswered too: the
    # confirmation clock only starts when it goes out.)
    foh = order.index("FOH-Console")
    click_cell(s, app.window, foh, "preferred")
    s.wait_log(r"No response from \(FOH-Console\) to the request for preferred leader on within 1 second",
               timeout=15)
    # A device that answers with an error: back at once.
    desk = order.index("Monitor-Desk")
    click_cell(s, app.window, desk, "sync")
    s.wait_log(r"Got response for request 0x[0-9a-f]+: ", timeout=10)
    # A rate the device refuses.
    amp = order.index("Amp-Rack-1")
    choose_in_combo(s, app.window, amp, "rate", RATES.index(192000) - RATES.index(96000))
    wait_until(lambda: any(b["rate"] == 192000 for _, b in sim.sends("Amp-Rack-1", "SRATE_CONTROL")),
               10, "SRATE_CONTROL 192000")
    wait_until(lambda: sum(1 for l in s.log_lines() if " Got response for request 0x" in l) >= 2, 10,
               "the refusal of 192000")

    shot, ox, oy = window_shot(s, app, "put_back")
    check(toggle_look(shot, ox, oy, foh, "preferred") == "off", "FOH-Console's preferred leader toggle")
    check(toggle_look(shot, ox, oy, desk, "sync") == "on", "Monitor-Desk's sync toggle")
    check(cell_text(shot, ox, oy, amp, "rate") == "96000", "Amp-Rack-1's rate cell")
    # Each went back through its request, not by the confirmation clock.
    time.sleep(2.5)
    late = [l for l in s.log_lines() if "No confirmation of" in l]
    check(not late, "put back by the confirmation clock: %s" % late)
    finish(s, app)


if __name__ == "__main__":
    run_tests(globals())
