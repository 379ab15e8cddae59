"""Helpers of the tests that the window answers while the program waits: the
status area's text, and closing within a second."""
import time

from quen_e2e import BORDER, MENU_BAR_H, TITLE_BAR_H, check, ocr, wait_until

STATUS_X = 260            # the status area starts this far into the menu bar (after its three menus)


def status_text(s, window):
    """The status area's text (read by OCR from the menu bar's right-hand part)."""
    shot = s.screenshot("status", window=window)
    _, _, w, _ = s.geometry(window)
    x, y = BORDER + STATUS_X, BORDER + TITLE_BAR_H
    return " ".join(ocr(shot, x, y, w - x - BORDER, MENU_BAR_H).split())


def closes_within_a_second(s, app, act, what):
    """act() gives the last input of a way out and returns the moment it was
    given (time.monotonic()); the program must then write its closing line
    within one second, and end cleanly."""
    given = act()
    closed = wait_until(lambda: (s.log_lines()[-1:] == ["Application Closed"]) and time.monotonic(),
                        10, "'Application Closed' after the %s" % what, interval=0.02)
    check(closed - given <= 1.0, "the %s took %.2f s to close the program" % (what, closed - given))
    app.check_clean_exit()


def click_close_button_now(s, window):
    """Clicks the close button; returns the moment of the click."""
    _, _, w, _ = s.geometry(window)
    x, y, _, _ = s.geometry(window)
    s.xdo("mousemove", "--sync", x + w - BORDER - TITLE_BAR_H // 2, y + BORDER + TITLE_BAR_H // 2)
    time.sleep(0.1)
    given = time.monotonic()
    s.xdo("click", 1)
    return given
