#!/usr/bin/python3
"""The settings file end to end: defaults, saved position, corrupt files,
device keys. Runs in a private network namespace (no devices appear)."""
import os
import signal
import sys
import time
import xml.etree.ElementTree as ET

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import BORDER, SCREEN_H, SCREEN_W, TITLE_BAR_H, check, run_tests, wait_until

DEFAULT_POS = (SCREEN_W // 2 - 514, SCREEN_H // 2 - 512)


def run_once(s, settle=0.3):
    """Starts the app, returns its window position, stops it cleanly."""
    app = s.start_app()
    x, y, _, _ = s.geometry(app.window)
    time.sleep(settle)
    app.terminate(signal.SIGTERM)
    app.check_clean_exit()
    check(s.log_lines()[-1] == "Application Closed", "last log line")
    return x, y


def test_first_run_uses_defaults_and_writes_the_file(s):
    check(not os.path.exists(s.settings_path), "settings file before the first run")
    check(run_once(s) == DEFAULT_POS, "window not at the default position")
    values = s.read_settings()
    check(values.get("Minimized") == "0", "Minimized %r" % values.get("Minimized"))
    check((values.get("PreferredX"), values.get("PreferredY")) == tuple(str(v) for v in DEFAULT_POS),
          "position %r" % values)
    check(values.get("NumMedianetDevices") == "0", "device count %r" % values)


def test_saved_position_is_used_and_the_last_position_saved(s):
    s.write_settings({"Minimized": "0", "PreferredX": "40", "PreferredY": "60", "NumMedianetDevices": "0"})
    app = s.start_app(responsive=True)
    x, y, _, _ = s.geometry(app.window)
    check((x, y) == (40, 60), "window at %r" % ((x, y),))
    s.xdo("windowmove", "--sync", app.window, 200, 150)
    time.sleep(1.0)
    app.terminate()
    app.check_clean_exit()
    values = s.read_settings()
    check((values["PreferredX"], values["PreferredY"]) == ("200", "150"), "saved %r" % values)


def on_screen(width, height):
    def mark(fn):
        fn.screen = (width, height)
        return fn
    return mark


@on_screen(1024, 700)
def test_title_bar_stays_on_a_small_display(s):
    # Centred, the window would start at (-2, -162): its title bar above the
    # screen. The window is wider than the screen: its left end shows.
    check(run_once(s) == (0, 0), "default position on a small display")
    # A position saved with a second monitor on the right, further down.
    s.write_settings({"Minimized": "0", "PreferredX": "2500", "PreferredY": "900", "NumMedianetDevices": "0"})
    check(run_once(s) == (0, 700 - TITLE_BAR_H - BORDER), "saved position from another set of monitors")


def test_corrupt_settings_give_defaults_and_are_replaced(s):
    cases = {
        "empty": b"",
        "not xml": b"PreferredX=40\nthis is not a settings file\n",
        "truncated": b'<?xml version="1.0" encoding="UTF-8"?>\n<PROPERTIES>\n  <VALUE name="PreferredX" val="4',
        "other root": b'<?xml version="1.0"?><OTHER><VALUE name="PreferredX" val="40"/></OTHER>',
        "binary": bytes(range(256)) * 8,
        "bad values": (b'<?xml version="1.0"?><PROPERTIES><VALUE name="NumMedianetDevices" val="-7"/>'
                       b'<VALUE name="PreferredX" val="x"/><VALUE name="Minimized" val="maybe"/></PROPERTIES>'),
    }
    for name, content in cases.items():
        os.makedirs(os.path.dirname(s.settings_path), exist_ok=True)
        with open(s.settings_path, "wb") as f:
            f.write(content)
        pos = run_once(s)
        if name == "bad values":
            # A readable file keeps what it says: a non-number reads as 0.
            check(pos[0] == 0, "%s: window at %r" % (name, pos))
        else:
            check(pos == DEFAULT_POS, "%s: window at %r" % (name, pos))
        try:
            values = s.read_settings()
        except ET.ParseError as e:
            raise AssertionError("%s: the file was not replaced: %s" % (name, e))
        check(values.get("NumMedianetDevices") == "0" and "PreferredX" in values, "%s: %r" % (name, values))


def test_minimised_start_at_the_saved_position(s):
    s.start_window_manager()
    s.write_settings({"Minimized": "1", "PreferredX": "50", "PreferredY": "70", "NumMedianetDevices": "0"})
    app = s.start_app(wait_window=False)
    window = s.wait_window(app=app, visible=False)
    wait_until(lambda: s.window_state(window) == "Iconic", 30, "the window to be minimised")
    check(not s.find_windows(), "a minimised window is visible")
    app.terminate()
    app.check_clean_exit()
    values = s.read_settings()
    check((values["Minimized"], values["PreferredX"], values["PreferredY"]) == ("1", "50", "70"),
          "saved %r" % values)


def test_device_keys_beyond_the_count_stay_unread(s):
    long_name = "N" * 40
    saved = {"Minimized": "0", "PreferredX": "20", "PreferredY": "30", "NumMedianetDevices": "3"}
    for i, (name, tag, leader) in enumerate([("Studio-1", "5175656e00000000", ""),
                                             ("Studio-2", "5175656E00000000", "Studio-1"),
                                             (long_name, "zz", long_name)]):
        saved["MedianetDevice%d" % i] = name
        saved["MedianetMfgID%d" % i] = tag
        saved["MedianetLeader%d" % i] = leader
    s.write_settings(saved)
    run_once(s)
    values = s.read_settings()
    # No device was in the table this run: the count drops, the old keys stay.
    check(values["NumMedianetDevices"] == "0", "count %r" % values["NumMedianetDevices"])
    for key in saved:
        if key.startswith("Medianet"):
            check(values.get(key) == saved[key], "%s changed to %r" % (key, values.get(key)))


def test_more_than_16_saved_devices(s):
    saved = {"PreferredX": "20", "PreferredY": "30", "NumMedianetDevices": "1000"}
    for i in range(20):
        saved["MedianetDevice%d" % i] = "Device-%d" % i
        saved["MedianetMfgID%d" % i] = "%016x" % (i * 0x0101010101010101)
        saved["MedianetLeader%d" % i] = "Device-%d" % ((i + 1) % 20)
    s.write_settings(saved)
    check(run_once(s) == (20, 30), "window position")


if __name__ == "__main__":
    run_tests(globals())
