#!/usr/bin/python3
"""The device table end to end: rows after start-up and how cells follow the
devices' status, against the simulator and a real avahi-daemon."""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import check, run_tests, wait_until
from table_support import (finish, Sim, cell_text, column_texts, expected_order, load_scenario,
                           row_log_order, table_origin, toggle_look)


def wait_all_status(s, names, timeout=20):
    """Waits until every device has reported all four status kinds."""
    kinds = ("MANF_VERSIONS_STATUS", "INTERFACE_STATUS", "CLOCKING_STATUS", "SRATE_STATUS")

    def done():
        lines = s.log_lines()
        return all(any(l.endswith("%s received from (%s)" % (k, n)) for l in lines)
                   for n in names for k in kinds)
    wait_until(done, timeout, "all status of %s" % names)


def expected_cells(dev, leader):
    ext_state = dev.get("external_sync_state", 3)
    clocking_version = int(dev.get("body_versions", {}).get("clocking", "0x0734"), 16)
    if clocking_version < 0x0705:
        ext_state = 0   # such bodies carry no external sync state
    address = dev.get("address") or dev.get("addresses", [""])[0]
    return {
        "name": dev["name"],
        "address": address,
        "clock": "External" if dev.get("sync_to_external") else "Network",
        "multicast": "Leader" if dev["name"] == leader else "Follower",
        "preferred": "on" if dev.get("preferred") else "off",
        "sync": ("on" if dev.get("sync_to_external") else "off") if ext_state == 3 else "hidden",
        "rate": str(dev.get("sample_rate", 48000)),
    }


def check_row(shot, ox, oy, row, want):
    for column in ("name", "address", "clock", "multicast", "rate"):
        got = cell_text(shot, ox, oy, row, column)
        check(got == want[column], "row %d %s: %r, expected %r" % (row, column, got, want[column]))
    for column in ("preferred", "sync"):
        got = toggle_look(shot, ox, oy, row, column)
        check(got == want[column], "row %d %s toggle: %s, expected %s" % (row, column, got, want[column]))


def park_mouse(s):
    s.hover(5, s.screen[1] - 5)


def test_rows_in_order_and_cells_follow_status(s):
    scenario = load_scenario()
    # Changes the table must follow, after the first look at it.
    scenario["timeline"] = [
        {"at_ms": 9000, "action": "set", "device": "Recorder", "sample_rate": 48000},
        {"at_ms": 9000, "action": "set", "device": "Monitor-Desk", "sync_to_external": False},
        {"at_ms": 9000, "action": "set", "device": "FOH-Console", "preferred": True,
         "external_sync_state": 1},
        {"at_ms": 9000, "action": "set", "device": "Quen-DNT-Mic", "sync_to_external": True},
    ]
    sim = Sim(s, scenario).start().wait_adverts()
    app = s.start_app()
    names = [d["name"] for d in scenario["devices"]]
    wait_all_status(s, names)

    # The rows' names are read below, row by row, in the table's order.
    order = expected_order(scenario)

    park_mouse(s)
    time.sleep(0.5)
    shot = s.screenshot("table_populated", window=app.window)
    wx, wy, _, _ = s.geometry(app.window)
    ox, oy = table_origin(s, app.window)
    ox, oy = ox - wx, oy - wy   # the screenshot is of the window alone
    devices = {d["name"]: d for d in scenario["devices"]}
    for row, name in enumerate(order):
        check_row(shot, ox, oy, row, expected_cells(devices[name], scenario["leader"]))

    # The timeline changes four devices; each row follows its device.
    wait_until(lambda: sum(1 for l in s.log_lines() if l.endswith("SRATE_STATUS received from (Recorder)")) >= 2,
               20, "Recorder's new rate")
    time.sleep(1.0)
    park_mouse(s)
    shot2 = s.screenshot("table_after_changes", window=app.window)
    for d in scenario["timeline"]:
        dev = devices[d["device"]]
        for key in ("sample_rate", "sync_to_external", "preferred", "external_sync_state"):
            if key in d:
                dev[key] = d[key]
    for row, name in enumerate(order):
        check_row(shot2, ox, oy, row, expected_cells(devices[name], scenario["leader"]))

    keep = os.environ.get("QUEN_E2E_DOC_SHOT")
    if keep:
        shutil.copyfile(shot, keep)
    sim.stop()
    finish(s, app)


def test_device_known_only_by_its_status_gets_a_row(s):
    scenario = load_scenario()
    scenario["devices"].append({
        "name": "Hidden-Box", "host": "hidden-box-0001", "device_id": "001dc1fffe000101",
        "manufacturer": "Acme", "model_id": "HB1", "model": "HB-1", "address": "192.0.2.31",
        "sample_rate": 88200, "advertise": False})
    scenario["timeline"] = [{"at_ms": 6000, "action": "set", "device": "Hidden-Box", "sample_rate": 96000}]
    Sim(s, scenario).start().wait_adverts()
    app = s.start_app()
    s.wait_log(r"Adding new device \(Hidden-Box\)", timeout=20)
    # It enters after the devices found by browsing, and answers its four
    # initial requests like every other device; its row takes its place in
    # name order (no host name: not among the maker's hosts).
    wait_all_status(s, ["Hidden-Box"])
    added = row_log_order(s)
    check(added[-1] == "Hidden-Box" and len(added) == len(scenario["devices"]), "rows %s" % added)
    order = expected_order(scenario, advertised_only=False)
    park_mouse(s)
    time.sleep(0.5)
    shot = s.screenshot("status_only_device", window=app.window)
    wx, wy, _, _ = s.geometry(app.window)
    ox, oy = table_origin(s, app.window)
    row = order.index("Hidden-Box")
    check(row < len(order) - 2, "Hidden-Box sorts among the others: %s" % order)
    shown = column_texts(shot, ox - wx, oy - wy, "name", 0, len(order))
    check(shown == order, "rows shown %s, expected %s" % (shown, order))
    check(cell_text(shot, ox - wx, oy - wy, row, "name") == "Hidden-Box", "name cell")
    check(cell_text(shot, ox - wx, oy - wy, row, "address") == "192.0.2.31", "address cell")
    check(cell_text(shot, ox - wx, oy - wy, row, "rate") == "88200", "rate cell")

    # Its later status moves the row like any other.
    def rate_now():
        park_mouse(s)
        return cell_text(s.screenshot("status_only_device_later", window=app.window),
                         ox - wx, oy - wy, row, "rate") == "96000"
    wait_until(rate_now, 20, "Hidden-Box's rate to show 96000", interval=0.5)
    finish(s, app)


def test_old_bodies_leave_role_and_model_as_they_were(s):
    scenario = load_scenario()
    scenario["timeline"] = []
    for d in scenario["devices"]:
        if d["name"] == "Recorder":
            # CLOCKING_STATUS without clock identities, MANF_VERSIONS_STATUS
            # without a model name.
            d["body_versions"] = {"clocking": "0x0100", "manf_versions": "0x0700"}
    Sim(s, scenario).start().wait_adverts()
    app = s.start_app()
    wait_all_status(s, ["Recorder"])
    row = expected_order(scenario).index("Recorder")
    park_mouse(s)
    time.sleep(0.5)
    shot = s.screenshot("old_bodies", window=app.window)
    wx, wy, _, _ = s.geometry(app.window)
    ox, oy = table_origin(s, app.window)
    ox, oy = ox - wx, oy - wy
    check(cell_text(shot, ox, oy, row, "clock") == "Network", "clock source is still shown")
    check(cell_text(shot, ox, oy, row, "multicast") == "", "role set from a body without clock ids")
    check(toggle_look(shot, ox, oy, row, "sync") == "hidden", "sync toggle without external sync state")
    check(cell_text(shot, ox, oy, row, "rate") == "44100", "rate")
    finish(s, app)


def named_channel_message(sender, device_id, body):
    """A Named Channel Message event (status channel, from another device) as
    the local server sends it: local head in host order, ConMon head
    big-endian, then the body."""
    import struct
    conmon = struct.pack(">HHHH8s8s", 0xFFFF, 24 + len(body), 0, 1, bytes.fromhex(device_id),
                         bytes.fromhex("417564696e617465")) + body
    local_body = struct.pack("<HHH32s", 2, 1, 0, sender.encode()) + conmon
    return struct.pack("<HHHHH", 0x1503, 10 + len(local_body), 0, 0x0511, 2) + local_body


def test_status_body_too_short_is_logged_and_ignored(s):
    short_srate = bytes.fromhex("0734008000000000")             # head only: no rate
    short_clocking = bytes.fromhex("0734002000000000000000000000")   # 14 bytes: no preferred
    scenario = load_scenario()
    scenario["timeline"] = [
        {"at_ms": 5000, "action": "malformed", "service": "conmon", "kind": "hex",
         "hex": named_channel_message("Short-Box", "001dc1fffe00aa01", short_srate).hex()},
        {"at_ms": 5100, "action": "malformed", "service": "conmon", "kind": "hex",
         "hex": named_channel_message("Stagebox-A", "001dc1fffe0a1101", short_clocking).hex()},
    ]
    Sim(s, scenario).start().wait_adverts()
    app = s.start_app()
    s.wait_log(r"Status message from \(Short-Box\) too short \(8 bytes\), ignored", timeout=15)
    s.wait_log(r"Status message from \(Stagebox-A\) too short \(14 bytes\), ignored", timeout=5)
    check("Short-Box" not in row_log_order(s), "a row for a message that was ignored")
    check(app.running(), "the app ended")
    finish(s, app)


if __name__ == "__main__":
    run_tests(globals())
