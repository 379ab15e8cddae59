#!/usr/bin/python3
"""The look and feel and the about box, checked on screenshots."""
import os
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import (BORDER, CLOSE_DISC, MENU_BAR_H, TITLE_BAR_H, check, close_to, ocr, pixel, rgb,
                      run_tests, wait_until)

WINDOW_BG = 0xff0d181e     # title bars and dialog backgrounds
TABLE_BG = 0xff323e44      # device table, dialogs' contents, about box
OUTLINE = 0xff8e989b
OUTLINE_FOCUSED = 0xffc4c8c9   # OUTLINE brighter by 0.9


def open_about_box(s, window):
    s.click_in(window, BORDER + 30, BORDER + TITLE_BAR_H + MENU_BAR_H // 2)
    time.sleep(0.5)
    s.key("Down")      # "Interface..."
    s.key("Down")      # "About..."
    s.key("Return")
    return s.wait_window("About Quendariset", timeout=30)


def test_main_window_colours_and_title_bar_buttons(s):
    app = s.start_app(responsive=True)
    x, y, w, h = s.geometry(app.window)
    shot = s.screenshot("main_window", window=app.window)
    # Title bar and table colours (pixels inside the window's picture).
    check(close_to(pixel(shot, 400, BORDER + 4), rgb(WINDOW_BG)), "title bar colour")
    cx, cy = w - BORDER - TITLE_BAR_H // 2, BORDER + TITLE_BAR_H // 2
    check(close_to(pixel(shot, 10, h - BORDER - 6), rgb(TABLE_BG)), "table background")
    # The close button: the rightmost 26 x 26 square shows a grey disc of
    # diameter 14 centred in it, and no cross while the mouse is elsewhere.
    check(close_to(pixel(shot, cx, cy), rgb(CLOSE_DISC), 4), "disc centre %r" % (pixel(shot, cx, cy),))
    for dx in (-5, 5):
        check(close_to(pixel(shot, cx + dx, cy), rgb(CLOSE_DISC), 4), "inside the disc at %+d" % dx)
        check(close_to(pixel(shot, cx, cy + dx), rgb(CLOSE_DISC), 4), "inside the disc at %+d" % dx)
    for dx in (-9, 9):
        check(close_to(pixel(shot, cx + dx, cy), rgb(WINDOW_BG), 4), "outside the disc at %+d" % dx)
    # The minimise button is the next square to the left, with its own disc.
    check(close_to(pixel(shot, cx - TITLE_BAR_H, cy), rgb(CLOSE_DISC), 4), "minimise button disc")
    # With the mouse over it, the cross shows on the disc.
    s.hover(x + cx, y + cy)
    hovered = s.screenshot("close_hovered", window=app.window)
    check(not close_to(pixel(hovered, cx, cy), rgb(CLOSE_DISC), 15), "no cross while hovered")
    check(close_to(pixel(hovered, cx + 9, cy), rgb(WINDOW_BG), 4), "cross stays on the disc")
    app.terminate()
    app.check_clean_exit()


def test_about_box(s):
    app = s.start_app(responsive=True)
    about = open_about_box(s, app.window)
    ax, ay, aw, ah = s.geometry(about)
    # Centred on the main window, sized for its 385 x 110 content.
    mx, my, mw, mh = s.geometry(app.window)
    check(abs((ax + aw // 2) - (mx + mw // 2)) <= 2 and abs((ay + ah // 2) - (my + mh // 2)) <= 2,
          "about box not centred: %r on %r" % ((ax, ay, aw, ah), (mx, my, mw, mh)))
    check(aw == 385 + 2 * BORDER and ah == 110 + TITLE_BAR_H + 2 * BORDER, "about box size %r" % ((aw, ah),))
    # The box may be mapped before it is painted (slow under the sanitizers):
    # take screenshots until its title bar shows.
    shot = wait_until(lambda: (lambda p: p if close_to(pixel(p, 100, BORDER + 4), rgb(WINDOW_BG)) else None)(
        s.screenshot("about_box", window=about)), 5, "the about box's title bar colour", interval=0.2)
    check(close_to(pixel(shot, 4, TITLE_BAR_H + BORDER + 4), rgb(TABLE_BG)), "about background")
    title = ocr(shot, 0, 0, aw - TITLE_BAR_H - 4, TITLE_BAR_H + BORDER).strip()
    check(title == "About Quendariset", "title %r" % title)
    lines = [l.strip() for l in ocr(shot, 0, TITLE_BAR_H + BORDER, aw, 110).splitlines() if l.strip()]
    check(len(lines) == 3, "about text %r" % lines)
    check(lines[0] == "Quendariset Version: 1.0.0", lines[0])
    check(lines[1].startswith("Build Date: ") and lines[1][-4:].isdigit(), lines[1])
    check("Quen" in lines[2], lines[2])
    # Escape closes it; the main window goes on.
    s.key("Escape", window=about)
    s.wait_no_window("About Quendariset")
    check(app.running(), "app ended with the about box")
    app.terminate()
    app.check_clean_exit()
    check(s.log_lines()[-1] == "Application Closed", "last line")


def test_quit_request_while_about_box_is_open(s):
    app = s.start_app(responsive=True)
    open_about_box(s, app.window)
    app.terminate(signal.SIGTERM)
    app.check_clean_exit()
    check(s.log_lines()[-1] == "Application Closed", "last line")


def test_interfaces_dialog_ok_button_is_square_with_grey_outline(s):
    app = s.start_app(responsive=True)
    s.key("ctrl+i", window=app.window)
    dialog = s.wait_window("Select Interface", timeout=30)
    time.sleep(0.5)
    dx, dy, dw, dh = s.geometry(dialog)
    shot = s.screenshot("interfaces_dialog", window=dialog)
    # OK: 70 x 24 at (width / 2 - 35, height - 34) of the 457 x 300 content.
    ox, oy = BORDER + 457 // 2 - 35, BORDER + TITLE_BAR_H + 300 - 34
    outline = pixel(shot, ox, oy + 12)
    check(close_to(outline, rgb(OUTLINE), 6) or close_to(outline, rgb(OUTLINE_FOCUSED), 6),
          "OK outline %r" % (outline,))
    # Square corners: the corner pixels themselves are outline, not background.
    for cx, cy in ((ox, oy), (ox + 69, oy), (ox, oy + 23), (ox + 69, oy + 23)):
        check(close_to(pixel(shot, cx, cy), outline, 40), "OK corner at %d,%d: %r" % (cx, cy, pixel(shot, cx, cy)))
    check(close_to(pixel(shot, 100, BORDER + 4), rgb(WINDOW_BG)), "dialog title bar colour")
    s.key("Escape", window=dialog)
    app.terminate()
    app.check_clean_exit()


if __name__ == "__main__":
    run_tests(globals())
