#!/usr/bin/python3
"""The Interfaces dialog when the configuration manager goes away while it
asks for a choice ("Invalid Config"): the dialog closes, the status area says
why, and the dialog opens again only once the manager is back and still
reports an invalid configuration; Escape and the dialog's close button still
close it, and the main window still closes."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import check, run_tests, wait_until
from responsive_support import click_close_button_now, closes_within_a_second, status_text
from table_support import Sim, load_scenario

DIALOG = "Select Interface"
GONE = "configuration manager has gone"

# From the simulator's start: the manager goes away, comes back still at
# "Invalid Config", and later reports a valid configuration.
VANISH_MS, AWAY_MS, VALID_MS = 12000, 25000, 70000


def scenario():
    sc = load_scenario()
    sc["manager"]["primary"] = None
    sc["manager"]["secondary"] = None
    sc["manager"]["status"] = 3
    sc["timeline"] = [
        {"at_ms": VANISH_MS, "action": "vanish", "service": "manager", "duration_ms": AWAY_MS},
        {"at_ms": VALID_MS, "action": "manager_status", "status": 1},
    ]
    return sc


def dialogs(s):
    return s.find_windows(DIALOG)


def next_dialog(s, old, timeout):
    """Waits for a dialog window other than old (the one closed before)."""
    wins = wait_until(lambda: [w for w in dialogs(s) if w != old], timeout, "the dialog to open again")
    time.sleep(0.5)     # mapped and placed before keys go to it
    check(len(wins) == 1, "dialogs %s" % wins)
    return wins[0]


def test_dialog_closes_while_the_manager_is_gone(s):
    sim = Sim(s, scenario()).start()
    started = time.monotonic()
    app = s.start_app()
    win = next_dialog(s, None, 20)

    # Gone: the next keepalive meets the closed port (within 10 s), and the
    # open dialog closes by itself.
    s.wait_log(r"Client connection state is now INITIALISED", timeout=VANISH_MS / 1000 + 15)
    s.wait_no_window(DIALOG, timeout=3)
    wait_until(lambda: GONE in status_text(s, app.window), 5, "the status area to say the manager has gone",
               interval=0.5)
    # Nothing asks for a choice while the manager is away.
    while time.monotonic() - started < (VANISH_MS + AWAY_MS) / 1000 - 2:
        check(not dialogs(s), "the dialog opened while the manager was away")
        time.sleep(0.5)

    # Back, still "Invalid Config": it opens again (the client reconnects
    # within its retry interval of 10 s).
    win = next_dialog(s, win, 20)
    check(GONE not in status_text(s, app.window), "the status area still says the manager has gone")
    s.wait_log(r"ConMon manager connected")

    # Escape and the close button close it; the status still asks for a
    # choice, so it comes back each time.
    s.key("Escape", win)
    win = next_dialog(s, win, 5)
    s.click_close_button(win)
    win = next_dialog(s, win, 5)

    # A valid configuration: closed, it stays closed.
    s.wait_log(r"System status: Ready \(0001\)", timeout=VALID_MS / 1000 + 10)
    s.key("Escape", win)
    s.wait_no_window(DIALOG)
    time.sleep(2.0)
    check(not dialogs(s), "the dialog opened again with a valid configuration")

    closes_within_a_second(s, app, lambda: click_close_button_now(s, app.window), "close button")


if __name__ == "__main__":
    run_tests(globals())
