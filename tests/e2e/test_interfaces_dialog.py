#!/usr/bin/python3
"""The Interfaces dialog end to end: opened by the manager's "Invalid
Config", by Ctrl+I, what "OK" sends to the manager, and how the open dialog
follows a change of the manager's interface list."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import check, run_tests, wait_until
from table_support import finish, Sim, load_scenario, open_popup_and_step

DIALOG = "Select Interface"
PRIMARY = (247, 22)      # centres of the dialog's widgets, from its content's corner
SECONDARY = (247, 152)
OK = (228, 278)
NO_MAC = "000000000000"


def scenario_with(primary=None, status=1, timeline=()):
    sc = load_scenario()
    sc["manager"]["primary"] = primary
    sc["manager"]["secondary"] = None
    sc["manager"]["status"] = status
    sc["timeline"] = list(timeline)
    return sc


def start(s, scenario):
    sim = Sim(s, scenario).start()
    app = s.start_app()
    s.wait_log(r"System status: ", timeout=15)
    return sim, app


def wait_table(s):
    """Waits until the start-up is over and the devices have answered."""
    s.wait_log(r"SRATE_STATUS received from \(Quen-DNT-Wall\)", timeout=20)
    time.sleep(0.5)


def dialog(s, timeout=10):
    win = s.wait_window(DIALOG, timeout=timeout)
    time.sleep(0.5)     # mapped and placed before the first click
    return win


def click_dialog(s, win, at):
    ox, oy = s.content_origin(win, menu_bar=False)
    s.click(ox + at[0], oy + at[1])


def choose(s, win, at, steps):
    """Opens one of the dialog's combo boxes and moves steps items down from
    where the highlight starts (the selected item, or before the first)."""
    open_popup_and_step(s, lambda: click_dialog(s, win, at), steps)
    s.xdo("key", "Return")
    s.wait_no_window("menu")
    time.sleep(0.3)


def set_configs(sim):
    return [r["request"] for r in sim.manager_requests() if "interfaces" in r.get("request", {})]


def test_invalid_config_opens_the_dialog_until_the_status_changes(s):
    sim, app = start(s, scenario_with(status=3, timeline=[
        {"at_ms": 9000, "action": "manager_status", "status": 1}]))
    win = dialog(s)
    s.key("Escape", win)
    # Still "Invalid Config": the next tick opens it again (a new window).
    wait_until(lambda: [w for w in s.find_windows(DIALOG) if w != win], 5, "the dialog to open again")
    time.sleep(0.5)
    wins = s.find_windows(DIALOG)
    check(len(wins) == 1, "dialogs %s" % wins)
    win = wins[0]
    s.wait_log(r"System status: Ready \(0001\)", timeout=20)
    s.key("Escape", win)
    s.wait_no_window(DIALOG)
    time.sleep(2.0)
    check(not s.find_windows(DIALOG), "the dialog opened again after the status changed")
    check(set_configs(sim) == [], "closing the dialog sent a configuration")
    finish(s, app)


def test_primary_and_ok_sends_set_config(s):
    sim, app = start(s, scenario_with(status=3))
    win = dialog(s)
    time.sleep(0.5)
    shot = s.screenshot("dialog_nothing_configured", window=win)
    # Nothing configured: OK is disabled, clicking it does nothing.
    click_dialog(s, win, OK)
    time.sleep(1.0)
    check(s.find_windows(DIALOG) and set_configs(sim) == [], "disabled OK acted")

    choose(s, win, PRIMARY, 1)            # "Ethernet"
    click_dialog(s, win, OK)
    s.wait_no_window(DIALOG)
    wait_until(lambda: set_configs(sim), 10, "SET_CONFIG")
    req = set_configs(sim)[0]
    check(req["flags"] == 1, "flags %s" % req["flags"])
    check([e["name"] for e in req["interfaces"]] == ["Ethernet", ""], "entries %s" % req["interfaces"])
    check(req["interfaces"][1]["mac"] == NO_MAC, "second entry is set: %s" % req["interfaces"])
    s.wait_log(r"Request completed")
    # The manager applies it and is "Ready": the dialog stays closed.
    s.wait_log(r"System status: Ready \(0001\)", timeout=15)
    time.sleep(1.0)
    check(not s.find_windows(DIALOG), "the dialog opened again")
    finish(s, app)


def test_only_a_secondary_sends_an_empty_first_entry(s):
    sim, app = start(s, scenario_with(status=3))
    win = dialog(s)
    choose(s, win, SECONDARY, 2)          # "Ethernet 2"
    click_dialog(s, win, OK)
    s.wait_no_window(DIALOG)
    wait_until(lambda: set_configs(sim), 10, "SET_CONFIG")
    req = set_configs(sim)[0]
    check(req["flags"] == 1, "flags %s" % req["flags"])
    check(req["interfaces"][0]["mac"] == NO_MAC and req["interfaces"][0]["name"] == "",
          "first entry is set: %s" % req["interfaces"])
    check(req["interfaces"][1]["name"] == "Ethernet 2", "entries %s" % req["interfaces"])
    finish(s, app)


def test_same_interface_on_both_sides_disables_ok(s):
    sim, app = start(s, scenario_with(primary="Ethernet"))
    wait_table(s)
    s.key("ctrl+i", app.window)
    win = dialog(s)
    # A second Ctrl+I while the dialog is open does nothing.
    s.key("ctrl+i", win)
    time.sleep(1.0)
    check(len(s.find_windows(DIALOG)) == 1, "a second dialog opened")

    choose(s, win, SECONDARY, 1)          # "Ethernet", as the primary
    click_dialog(s, win, OK)
    time.sleep(1.0)
    check(s.find_windows(DIALOG), "OK closed the dialog with the same interface twice")
    check(set_configs(sim) == [], "sent a configuration")

    choose(s, win, SECONDARY, 1)          # "Ethernet 2": OK works again
    click_dialog(s, win, OK)
    s.wait_no_window(DIALOG)
    wait_until(lambda: set_configs(sim), 10, "SET_CONFIG")
    req = set_configs(sim)[0]
    check([e["name"] for e in req["interfaces"]] == ["Ethernet", "Ethernet 2"], "entries %s" % req["interfaces"])
    finish(s, app)


def test_configuration_wait_is_bounded(s):
    scenario = scenario_with(status=3)
    scenario["manager"]["change_delay_ms"] = 30000    # "Changing" for 30 s
    sim, app = start(s, scenario)
    win = dialog(s)
    choose(s, win, PRIMARY, 1)
    clicked = time.monotonic()
    click_dialog(s, win, OK)
    s.wait_log(r"Interface configuration not applied within 10 seconds", timeout=20)
    waited = time.monotonic() - clicked
    check(9.0 <= waited <= 14.0, "gave up after %.1f s" % waited)
    # The app goes on: the dialog is gone and the table keeps working.
    s.wait_no_window(DIALOG)
    check(app.running(), "the app ended")
    finish(s, app)


# The manager's interface list changes this long after the simulator starts:
# late enough for the dialog to be open and the choice made before.
OPTIONS_CHANGE_MS = 12000


def options_change(*names):
    macs = {"Ethernet": "02:00:5e:10:00:01", "Ethernet 2": "02:00:5e:10:00:02",
            "Wi-Fi": "02:00:5e:10:00:03", "USB Ethernet": "02:00:5e:10:00:09"}
    return {"at_ms": OPTIONS_CHANGE_MS, "action": "manager_options",
            "interfaces": [{"name": n, "mac": macs[n]} for n in names]}


def options_events(s):
    return sum(1 for line in s.log_lines() if line.endswith(" Interfaces:"))


def choose_before_the_change(s, win, at, steps):
    choose(s, win, at, steps)
    check(options_events(s) == 1, "the interface list changed before the choice was made "
          "(the test needs it made within %d ms of the simulator's start)" % OPTIONS_CHANGE_MS)


def wait_options_change(s):
    wait_until(lambda: options_events(s) >= 2, OPTIONS_CHANGE_MS / 1000 + 15, "the new interface list")
    time.sleep(0.5)


def test_choice_follows_the_interface_list(s):
    # An adapter plugged in while the dialog is open comes first in the list:
    # every interface after it gets another item id.
    sim, app = start(s, scenario_with(status=3, timeline=[
        options_change("USB Ethernet", "Ethernet", "Ethernet 2", "Wi-Fi")]))
    win = dialog(s)
    choose_before_the_change(s, win, PRIMARY, 2)      # "Ethernet 2"
    wait_options_change(s)
    s.screenshot("dialog_after_the_change", window=win)
    click_dialog(s, win, OK)
    s.wait_no_window(DIALOG)
    wait_until(lambda: set_configs(sim), 10, "SET_CONFIG")
    req = set_configs(sim)[0]
    check([e["name"] for e in req["interfaces"]] == ["Ethernet 2", ""], "entries %s" % req["interfaces"])
    finish(s, app)


def test_choice_that_went_away_is_not_sent(s):
    # The chosen adapter is taken out while the dialog is open.
    sim, app = start(s, scenario_with(status=3, timeline=[options_change("Ethernet 2", "Wi-Fi")]))
    win = dialog(s)
    choose_before_the_change(s, win, PRIMARY, 1)      # "Ethernet"
    wait_options_change(s)
    from quen_e2e import ocr
    shot = s.screenshot("dialog_choice_gone", window=win)
    wx, wy, _, _ = s.geometry(win)
    ox, oy = s.content_origin(win, menu_bar=False)
    said = " ".join(ocr(shot, ox - wx + 147, oy - wy + 40, 300, 24).split())
    check("no longer available" in said, "primary description %r" % said)
    # Nothing listed is chosen any more: OK does nothing.
    click_dialog(s, win, OK)
    time.sleep(1.0)
    check(s.find_windows(DIALOG), "OK closed the dialog")
    check(set_configs(sim) == [], "sent %s" % set_configs(sim))

    choose(s, win, PRIMARY, 1)                        # now the first item: "Ethernet 2"
    click_dialog(s, win, OK)
    s.wait_no_window(DIALOG)
    wait_until(lambda: set_configs(sim), 10, "SET_CONFIG")
    req = set_configs(sim)[0]
    check([e["name"] for e in req["interfaces"]] == ["Ethernet 2", ""], "entries %s" % req["interfaces"])
    finish(s, app)


def test_details_of_the_chosen_interface(s):
    sim, app = start(s, scenario_with(primary="Ethernet"))
    wait_table(s)
    s.key("ctrl+i", app.window)
    win = dialog(s)
    time.sleep(0.5)
    from quen_e2e import ocr
    shot = s.screenshot("dialog_details", window=win)
    wx, wy, _, _ = s.geometry(win)
    ox, oy = s.content_origin(win, menu_bar=False)
    ox, oy = ox - wx, oy - wy
    # The manager's interfaces match no adapter of this computer.
    address = ocr(shot, ox + 147, oy + 70, 300, 24).strip()
    mac = ocr(shot, ox + 147, oy + 100, 300, 24).strip()
    check(address == "0.0.0.0 (Not connected)", "address %r" % address)
    check(mac == "02-00-5e-10-00-01", "MAC %r" % mac)
    finish(s, app)


if __name__ == "__main__":
    run_tests(globals())
