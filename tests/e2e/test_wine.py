#!/usr/bin/python3
"""The Windows program end to end under Wine, against the Linux simulator:
without a DNS-SD library, rows from status messages, a rate chosen in the
table reaching the simulator, the Interfaces dialog with this computer's
adapters, and a close that ends the log in %APPDATA%\\Quen; with the
stand-in DNS-SD library (scripts/wine-dnssd.sh), rows with the host names
the resolves give, a withdrawn advert shown offline, and the DNS-SD service
stopping and coming back."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "controller"))
from proc_figures import run_time  # noqa: E402
from quen_e2e import BORDER, MENU_BAR_H, TITLE_BAR_H, check, ocr, wait_until  # noqa: E402
from quen_wine import VETH_ADDRESS, run_wine_tests  # noqa: E402
from table_support import (RATES, Sim, cell_text, choose_in_combo, column_texts, load_scenario,  # noqa: E402
                           row_log_order, wait_discovered_rows, window_shot)

DIALOG = "Select Interface"
DNSSD_MISSING = ("Device discovery (DNS-SD) is not installed on this computer: "
                 "devices appear only as the ConMon server reports them")

# With discovery: Monitor-Desk's adverts are withdrawn this long after the
# simulator starts (the rows are checked before).
WITHDRAWN_AT_MS = 30000
# The DNS-SD service stays away this long: long enough to measure CPU over,
# and long enough that pauses between tries that kept doubling (tries 1, 3
# and 7 s after the loss, the next at 15 s) would miss the bound below.
OUTAGE_S = 10.0
# After its return, a new advert is found within this, as on Linux
# (tests/browse/browse_netns_test.cpp).
RETURN_BOUND_S = 4.0
# While the service is away the program's CPU stays as when idle: at most
# this many percent of one core above it. Two windows of the same idle
# program differ by up to about 6 points on the shared machine (Wine's
# repaint pump alone takes about 20 %); a loop on a dead socket takes what
# it can get of a core.
CPU_MARGIN_PERCENT = 15.0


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


def cpu_percent(pid, seconds):
    """The process's run time over the next seconds, in % of one core."""
    r0, t0 = run_time(pid), time.monotonic()
    time.sleep(seconds)
    return 100.0 * (run_time(pid) - r0) / (time.monotonic() - t0)


def test_discovery_rows_offline_and_the_service_restarting(s):
    scenario = load_scenario()
    scenario["timeline"] = [{"at_ms": WITHDRAWN_AT_MS, "action": "leave", "device": "Monitor-Desk"}]
    sim = Sim(s, scenario).start().wait_adverts()
    app = s.start_app()
    # Placed when the discovery window closed, in the table's order, which
    # needs the host names.
    order, shot, ox, oy = wait_discovered_rows(s, app, scenario, "rows")
    check(DNSSD_MISSING not in s.log_text(), "the DNS-SD library is taken to be missing")

    # Monitor-Desk's adverts go: its row stays, "Offline".
    s.wait_log(r"Device offline \(Monitor-Desk\)", timeout=WITHDRAWN_AT_MS / 1000 + 20)
    row = order.index("Monitor-Desk")
    wait_until(lambda: cell_text(window_shot(s, app, "offline")[0], ox, oy, row, "multicast") == "Offline",
               10, "Monitor-Desk's row to show Offline", interval=0.5)

    # The service stops (every connection closed, new ones refused) and comes
    # back: the rows stay, the program idles meanwhile, and browsing returns.
    idle = cpu_percent(app.pid, OUTAGE_S / 2)
    s.stop_dnssd()
    s.wait_log(r"Device discovery \(DNS-SD\) stopped; retrying", timeout=5)
    away = cpu_percent(app.pid, OUTAGE_S)
    print("CPU idle %.2f %%, with the DNS-SD service away %.2f %% of one core" % (idle, away), flush=True)
    check(away < idle + CPU_MARGIN_PERCENT, "CPU %.1f %% while the service is away, %.1f %% idle" % (away, idle))
    lines_before = len(s.log_lines())
    s.start_dnssd()
    back = time.monotonic()
    s.spawn(["avahi-publish", "-s", "Late-Box", "_netaudio-cmc._udp", "8800", "id=00000000000000ee", "process=0"],
            name="late")
    s.wait_log(r"Found \(Late-Box/", timeout=30)
    found = time.monotonic() - back
    print("after the service's return: a new advert found in %.2f s" % found, flush=True)
    check(found < RETURN_BOUND_S, "a new advert found %.1f s after the service's return" % found)
    s.wait_log(r"Device discovery \(DNS-SD\) is running again", timeout=1)
    later = s.log_lines()[lines_before:]
    check(not any("Device offline" in l for l in later), "rows went offline: %s" % later)
    shot, ox, oy = window_shot(s, app, "after_return")
    shown = column_texts(shot, ox, oy, "name", 0, len(order) + 1)
    check(sorted(shown) == sorted(order + ["Late-Box"]), "rows after the return %s, expected %s and Late-Box"
          % (shown, order))
    sim.stop()
    close_and_check_log(s, app)


test_discovery_rows_offline_and_the_service_restarting.dnssd = True


if __name__ == "__main__":
    run_wine_tests(globals())
