#!/usr/bin/python3
"""The window answers during the start-up's wait for the configuration
manager (no services run here, so the start-up waits its full five seconds):
the status area says what the program waits for, and the close button,
"Exit" and Alt+F4 each end the program at once."""
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import BORDER, MENU_BAR_H, TITLE_BAR_H, check, run_tests, wait_until
from responsive_support import click_close_button_now, closes_within_a_second, status_text


def open_settings_menu(s, window):
    s.click_in(window, BORDER + 30, BORDER + TITLE_BAR_H + MENU_BAR_H // 2)


def still_waiting_for_the_manager(s):
    return not any("did not answer within" in l for l in s.log_lines())


def test_close_exit_and_alt_f4_during_the_manager_wait(s):
    def close_button(app):
        return click_close_button_now(s, app.window)

    def exit_command(app):
        open_settings_menu(s, app.window)
        wait_until(lambda: s.find_windows("menu"), 3, "the Settings menu")
        s.xdo("key", "Up")          # from the top, Up wraps to the last item: "Exit"
        given = time.monotonic()
        s.xdo("key", "Return")
        return given

    def alt_f4(app):
        s.focus(app.window)
        given = time.monotonic()
        s.xdo("key", "alt+F4")
        return given

    for way, act in (("close button", close_button), ("Exit", exit_command), ("Alt+F4", alt_f4)):
        app = s.start_app()
        wait_until(lambda: "Waiting for the configuration manager" in status_text(s, app.window), 10,
                   "the status line about the manager (%s)" % way, interval=0.3)
        check(still_waiting_for_the_manager(s), "the manager wait was over before %s" % way)
        closes_within_a_second(s, app, lambda: act(app), way)
        check(still_waiting_for_the_manager(s), "%s was handled only after the manager wait" % way)


if __name__ == "__main__":
    run_tests(globals())
