#!/usr/bin/python3
"""The window answers while the program waits for the network: a close click
during the discovery second, during the requests' wait for devices that do
not answer, during a rate change's wait and during an interface change ends
the program within a second; a toggle of another device clicked while a
request waits for its answer goes out at once, a toggle of the waiting
device when its request is over; a second interface change while the
first is applied is refused, visibly."""
import datetime
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import BORDER, TITLE_BAR_H, check, run_tests, wait_until
from responsive_support import click_close_button_now, closes_within_a_second, status_text
from table_support import (RATES, Sim, cell_centre, choose_in_dialog_combo, click_cell, expected_order,
                           load_scenario, open_popup_and_step)

DIALOG = "Select Interface"


def silent_at(scenario, device, at_ms):
    """From at_ms after the simulator's start on, device answers nothing."""
    scenario["timeline"] = [{"at_ms": at_ms, "action": "set", "device": device, "answer": "none"}]


def log_time(s, ending):
    """The time stamp (seconds since the epoch) of the first log line with this ending."""
    lines = [l for l in s.log_lines() if l.endswith(ending)]
    check(lines, "no log line '%s'" % ending)
    return datetime.datetime.strptime(lines[0][:23], "%Y-%m-%d %H:%M:%S.%f").timestamp()


def all_rows_complete(s, scenario):
    for name in expected_order(scenario):
        s.wait_log(r"SRATE_STATUS received from \(%s\)" % name, timeout=30)


def test_close_during_discovery(s):
    sim = Sim(s).start().wait_adverts()
    app = s.start_app()
    # The mouse waits over the close button; the discovery second begins as
    # soon as the manager has answered.
    x, y, w, _ = s.geometry(app.window)
    s.xdo("mousemove", "--sync", x + w - BORDER - TITLE_BAR_H // 2, y + BORDER + TITLE_BAR_H // 2)
    s.wait_log(r"System status: ", timeout=15)

    def click():
        given = time.monotonic()
        s.xdo("click", 1)
        return given
    closes_within_a_second(s, app, click, "close click")
    # Closed inside the second: no device became a row (the devices found
    # may have been asked already).
    check(not any("Adding new device" in l for l in s.log_lines()), "rows were added before the close")


def test_close_while_requests_wait_for_silent_devices(s):
    scenario = load_scenario()
    scenario["timeline"] = []
    for d in scenario["devices"]:
        d["answer"] = "none"          # 28 initial requests of one second each
    sim = Sim(s, scenario).start().wait_adverts()
    app = s.start_app()
    wait_until(lambda: sim.sends(), 20, "the first request")
    time.sleep(0.3)
    # One request a device waits for its answer, the others wait their turn.
    sent = [name for name, _ in sim.sends()]
    check(len(sent) == len(set(sent)) and len(sent) <= 8, "the requests did not wait: %s" % sim.sends())
    wait_until(lambda: "to answer" in status_text(s, app.window), 10, "the status line about the requests",
               interval=0.3)
    closes_within_a_second(s, app, lambda: click_close_button_now(s, app.window), "close click")


def test_requests_during_a_pending_rate_change_then_close(s):
    scenario = load_scenario()
    silent_at(scenario, "FOH-Console", 9000)
    started = time.monotonic()
    sim = Sim(s, scenario).start().wait_adverts()
    app = s.start_app()
    all_rows_complete(s, scenario)
    order = expected_order(scenario)
    time.sleep(max(0.0, started + 9.5 - time.monotonic()))

    # A rate for the silent device (its request waits a second for an
    # answer), at once a toggle of another row (it goes out at once, beside
    # the waiting request) and a toggle of the silent device (it waits its
    # turn: a device gets its requests one after the other).
    toggles = [cell_centre(s, app.window, order.index("Recorder"), "preferred"),
               cell_centre(s, app.window, order.index("FOH-Console"), "sync")]
    open_popup_and_step(s, lambda: click_cell(s, app.window, order.index("FOH-Console"), "rate"),
                        RATES.index(96000) - RATES.index(48000))
    s.xdo("key", "Return")
    for x, y in toggles:
        s.xdo("mousemove", "--sync", x, y)
        s.xdo("click", 1)
    clicked = time.time()
    clocking = wait_until(lambda: sim.sends("Recorder", "CLOCKING_CONTROL")[1:], 5, "the toggle's CLOCKING_CONTROL")
    check(len(clocking) == 1 and clocking[0][1]["preferred"] == 1, "sent %s" % clocking)
    wait_until(lambda: sim.sends("FOH-Console", "CLOCKING_CONTROL")[1:], 5, "the silent device's CLOCKING_CONTROL")
    rate_at = log_time(s, "SetSampleRate: Sending SRATE_CONTROL 96000 to (FOH-Console)")
    other_at = log_time(s, "Sending CLOCKING_CONTROL to (Recorder)")
    same_at = log_time(s, "Sending CLOCKING_CONTROL to (FOH-Console)")
    check(clicked < rate_at + 0.9, "the clicks came %.2f s after the rate change, not during its wait"
          % (clicked - rate_at))
    check(other_at - rate_at < 0.9, "the other device's toggle went out %.3f s after the rate change, not beside it"
          % (other_at - rate_at))
    check(0.95 <= same_at - rate_at <= 1.5, "the silent device's toggle went out %.3f s after its rate change"
          % (same_at - rate_at))

    # A close click during the toggle's wait.
    closes_within_a_second(s, app, lambda: click_close_button_now(s, app.window), "close click")


def test_close_during_an_interface_change(s):
    scenario = load_scenario()
    scenario["timeline"] = []
    scenario["manager"].update({"status": 3, "primary": None, "secondary": None, "change_delay_ms": 30000})
    sim = Sim(s, scenario).start()
    app = s.start_app()
    win = s.wait_window(DIALOG, timeout=15)
    ox, oy = choose_in_dialog_combo(s, win, 22, 1)                  # primary: "Ethernet"
    s.click(ox + 228, oy + 278)                                       # OK
    # The dialog closes at once; the manager is "Changing" for 30 s.
    s.wait_no_window(DIALOG, timeout=5)
    wait_until(lambda: [r for r in sim.manager_requests() if "interfaces" in r.get("request", {})], 5,
               "the SET_CONFIG")
    wait_until(lambda: "Applying interface change" in status_text(s, app.window), 10,
               "the status line about the interface change", interval=0.3)
    check(not s.find_windows(DIALOG), "the dialog opened again during the change")

    # A second choice meanwhile is refused, and says so.
    s.key("ctrl+i", app.window)
    win = s.wait_window(DIALOG, timeout=10)
    ox, oy = choose_in_dialog_combo(s, win, 22, 2)                  # primary: "Ethernet 2"
    s.click(ox + 228, oy + 278)                                       # OK
    s.wait_no_window(DIALOG, timeout=5)
    s.wait_log(r"Interface change still being applied; the new choice was not sent", timeout=5)
    wait_until(lambda: "still being applied" in status_text(s, app.window), 10,
               "the status line about the refused choice", interval=0.3)
    check(len([r for r in sim.manager_requests() if "interfaces" in r.get("request", {})]) == 1,
          "the second choice was sent")
    closes_within_a_second(s, app, lambda: click_close_button_now(s, app.window), "close click")


if __name__ == "__main__":
    run_tests(globals())
