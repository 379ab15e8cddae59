#!/usr/bin/python3
"""The Windows program end to end under Wine, against the Linux simulator:
rows from status messages (there is no DNS-SD service), a rate chosen in the
table reaching the simulator, the Interfaces dialog with this computer's
adapters, and a close that ends the log in %APPDATA%\\Quen."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import BORDER, MENU_BAR_H, TITLE_BAR_H, check, ocr, wait_until
from quen_wine import VETH_ADDRESS, run_wine_tests
from table_support import RATES, Sim, cell_text, choose_in_combo, load_scenario, row_log_order, window_shot

DIALOG = "Select Interface"
DNSSD_MISSING = ("Device discovery (DNS-SD) is not installed on this computer: "
                 "devices appear only as the ConMon server reports them")


def start(s):
    """The simulator without adverts, then the program; returns once every
    device has answered the program's first requests."""
    scenario = load_scenario()
    sim = Sim(s, scenario, adverts=False).start()
    app = s.start_app()
    names = [d["name"] for d in scenario["devices"]]
    for name in names:
        s.wait_log(r"SRATE_STATUS received from \(%s\)" % name, timeout=40)
    wait_until(lambda: len(sim.sends(type_name="SRATE_CONTROL")) >= len(names), 20, "initial queries")
    s.wait_responsive(app.window)
    return sim, app, names


def close_and_check_log(s, app):
    s.click_close_button(app.window)
    code = app.wait_exit(30)
    check(code == 0, "exit code %r" % code)
    lines = s.log_lines()
    check(lines and lines[-1] == "Application Closed",
          "last log line is %r, not 'Application Closed'" % (lines[-1:] or None))


def test_rows_from_status_and_a_rate_reaches_the_simulator(s):
    sim, app, names = start(s)
    check(DNSSD_MISSING in s.log_text(), "no line about the missing DNS-SD service")
    # Without DNS-SD every row comes from the status the server relays; no
    # host name is known, so the rows are in name order.
    order = sorted(row_log_order(s), key=lambda n: n.encode())
    check(sorted(order) == sorted(names), "rows %s, devices %s" % (order, names))
    shot, ox, oy = window_shot(s, app, "rows")
    for row, name in enumerate(order):
        check(cell_text(shot, ox, oy, row, "name") == name, "row %d shows %r, not %r"
              % (row, cell_text(shot, ox, oy, row, "name"), name))

    row = order.index("FOH-Console")
    before = len(sim.sends("FOH-Console", "SRATE_CONTROL"))
    choose_in_combo(s, app.window, row, "rate", RATES.index(96000) - RATES.index(48000))
    wait_until(lambda: len(sim.sends("FOH-Console", "SRATE_CONTROL")) > before, 10, "SRATE_CONTROL")
    body = sim.sends("FOH-Console", "SRATE_CONTROL")[-1][1]
    check(body["flags"] == 1 and body["rate"] == 96000, "body %s" % body)
    # The device's answer comes back as status and shows in the cell.
    wait_until(lambda: cell_text(window_shot(s, app, "rate_96000")[0], ox, oy, row, "rate") == "96000",
               10, "the rate cell to show 96000")
    close_and_check_log(s, app)


def test_interfaces_dialog_lists_this_computers_adapters(s):
    sim, app, names = start(s)
    # From the menu: Wine gives an unmanaged window no keyboard focus of its
    # own, while a popup menu takes the keys.
    s.click_in(app.window, BORDER + 30, BORDER + TITLE_BAR_H + MENU_BAR_H // 2)
    wait_until(lambda: s.find_windows("menu"), 5, "the Settings menu")
    s.key("Down")
    s.key("Return")
    win = s.wait_window(DIALOG, timeout=10)
    time.sleep(1.0)
    shot = s.screenshot("dialog", window=win)
    wx, wy, _, _ = s.geometry(win)
    ox, oy = s.content_origin(win, menu_bar=False)
    ox, oy = ox - wx, oy - wy
    # The configured primary "Ethernet" has the MAC address of the
    # namespace's adapter "va": its address comes from the adapter list.
    description = ocr(shot, ox + 147, oy + 40, 300, 24).strip()
    address = ocr(shot, ox + 147, oy + 70, 300, 24).strip()
    check(description != "", "no description")
    mac = ocr(shot, ox + 147, oy + 100, 300, 24).strip()
    check(address == VETH_ADDRESS, "address %r" % address)
    check(mac == "02-00-5e-10-00-01", "MAC %r" % mac)
    s.key("Escape", win)
    s.wait_no_window(DIALOG)
    close_and_check_log(s, app)


if __name__ == "__main__":
    run_wine_tests(globals())
