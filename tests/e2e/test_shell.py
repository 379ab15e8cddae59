#!/usr/bin/python3
"""The application shell end to end: log file, menu, the ways out, single instance,
the command line."""
import os
import re
import shutil
import signal
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import (BORDER, MENU_BAR_H, TITLE_BAR_H, check, close_to, ocr, pixel, rgb,
                      run_tests, wait_until)
from table_support import BAR_H

STAMP = r"\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}\.\d{3} "
BLOCK_LABELS = ["Operating system: ", "Is 64-bit: ", "CPU vendor: ", "CPU speed: ",
                "Memory size: ", "Current executable file: "]


def ends_with_application_closed(s):
    lines = s.log_lines()
    check(lines and lines[-1] == "Application Closed",
          "last log line is %r, not 'Application Closed'" % (lines[-1:] or None))


def open_settings_menu(s, window):
    s.click_in(window, BORDER + 30, BORDER + TITLE_BAR_H + MENU_BAR_H // 2)
    time.sleep(0.5)


def test_log_starts_with_banner_and_block(s):
    app = s.start_app(responsive=True)
    x, y, w, h = s.geometry(app.window)
    shot = s.screenshot("main_window")
    app.terminate(signal.SIGTERM)
    app.check_clean_exit()

    lines = s.log_lines()
    while lines and not lines[0].strip():
        lines.pop(0)
    check(re.fullmatch(r"\*+", lines[0]) is not None, "first line is not the banner rule: %r" % lines[0])
    check(re.fullmatch(r"Quendariset 1\.0\.0 Build date: [A-Z][a-z]{2} [ \d]\d \d{4}", lines[1]),
          "welcome message: %r" % lines[1])
    check(lines[2].startswith("Log started: "), "banner time line: %r" % lines[2])
    rest = lines[3:]
    while rest and not rest[0].strip():   # the banner ends with an empty line
        rest.pop(0)
    block = rest[:len(BLOCK_LABELS)]
    for label, line in zip(BLOCK_LABELS, block):
        check(line.startswith(label) and len(line) > len(label), "block line %r for %r" % (line, label))
        check(re.match(STAMP, line) is None, "block line has a time stamp: %r" % line)
    check(block[1] == "Is 64-bit: Yes", block[1])
    check(re.fullmatch(r"CPU speed: \d+MHz", block[3]), block[3])
    check(re.fullmatch(r"Memory size: \d+MB", block[4]), block[4])
    check(block[5] == "Current executable file: " + s.app_path, block[5])
    # Every later line carries a time stamp, except the final one.
    for line in rest[len(BLOCK_LABELS):-1]:
        check(line == "" or re.match(STAMP, line), "line without time stamp: %r" % line)
    ends_with_application_closed(s)

    # Without a settings file the window is placed so that a 1028 x 1024
    # area would be centred on the screen; the window holds the title bar,
    # the menu bar, the health bar and the 1028 x 540 device table.
    check((x, y) == (1280 // 2 - 514, 1100 // 2 - 512), "window at %r" % ((x, y),))
    check((w, h) == (1028 + 2 * BORDER, BAR_H + 540 + TITLE_BAR_H + MENU_BAR_H + 2 * BORDER),
          "window size %r" % ((w, h),))
    # The dark title bar.
    check(close_to(pixel(shot, x + 300, y + BORDER + 3), rgb(0xff0d181e)), "title bar colour")


def test_menu_has_its_items(s):
    app = s.start_app(responsive=True)
    open_settings_menu(s, app.window)
    x, y, _, _ = s.geometry(app.window)
    shot = s.screenshot("settings_menu")
    text = ocr(shot, x + BORDER, y + BORDER + TITLE_BAR_H + MENU_BAR_H, 195, 80)
    items = [l.strip() for l in text.splitlines() if l.strip()]
    check(len(items) == 3, "menu text: %r" % items)
    check(items[0].startswith("Interface...") and re.search(r"ctrl \+ ?\S$", items[0]), items[0])
    check(items[1] == "About...", items[1])
    check(items[2].startswith("Exit") and items[2].endswith("alt + F4"), items[2])
    # The menu bar itself reads "Settings", "Devices", "View".
    bar = ocr(shot, x + BORDER, y + BORDER + TITLE_BAR_H, 260, MENU_BAR_H)
    check(bar.split() == ["Settings", "Devices", "View"], "menu bar: %r" % bar)
    s.key("Escape")
    app.terminate()
    app.check_clean_exit()


def test_close_button_ends_log(s):
    app = s.start_app(responsive=True)
    s.click_close_button(app.window)
    app.check_clean_exit()
    ends_with_application_closed(s)


def test_exit_command_ends_log(s):
    app = s.start_app(responsive=True)
    open_settings_menu(s, app.window)
    s.key("Up")        # from the top, Up wraps to the last item: "Exit"
    s.key("Return")
    app.check_clean_exit()
    ends_with_application_closed(s)


def test_alt_f4_ends_log(s):
    app = s.start_app(responsive=True)
    s.key("alt+F4", window=app.window)
    app.check_clean_exit()
    ends_with_application_closed(s)


def test_sigterm_ends_log(s):
    # Sent at once, during the controller's start-up.
    app = s.start_app()
    app.terminate(signal.SIGTERM)
    app.check_clean_exit()
    ends_with_application_closed(s)


def test_second_instance_exits(s):
    first = s.start_app(responsive=True)
    lines_before = len(s.log_lines())
    second = s.start_app(wait_window=False)
    second.check_clean_exit(timeout=30)
    time.sleep(0.5)
    check(first.running(), "the first instance ended")
    check(len(s.find_windows()) == 1, "windows: %r" % s.find_windows())
    # The first instance goes on logging (the stack's start-up and retries),
    # so look for what only a second instance would write: its own banner or
    # a closing line.
    added = s.log_lines()[lines_before:]
    check(not any("Build date:" in l or "Application Closed" in l for l in added),
          "the second instance wrote to the log: %r" % added)
    first.terminate()
    first.check_clean_exit()
    ends_with_application_closed(s)


def test_help_and_version_print_and_end_before_the_framework_starts(s):
    def run(args, env=None):
        p = s.start_app(wait_window=False, args=args, env=env)
        code = p.wait_exit(30)
        check(code == 0, "%s: exit code %r: %s" % (args, code, p.output()))
        return p.output()

    # No display, no instance: nothing of the framework is needed, and
    # neither the single-instance lock nor the log is made.
    for option in ("--help", "-h"):
        out = run([option], env={"DISPLAY": ""})
        check(out.startswith("Quendariset ") and "Usage:" in out and "--version" in out, "%s:\n%s" % (option, out))
        check("Log:      %s\n" % s.log_path in out and "Settings: %s\n" % s.settings_path in out,
              "%s names other files than %s:\n%s" % (option, s.log_path, out))
    version = run(["--version"], env={"DISPLAY": ""})
    check(re.fullmatch(r"Quendariset \d+\.\d+\.\d+\n", version), "--version: %r" % version)
    check(os.listdir(s.vartmp) == [], "files in /var/tmp: %s" % os.listdir(s.vartmp))
    check(not os.path.exists(os.path.dirname(s.log_path)), "the Quen folder was made")

    # Any other argument is ignored: the program starts.
    first = s.start_app(args=["--no-such-option", "file.txt"], responsive=True)
    check(any(l.startswith(version.strip() + " Build date: ") for l in s.log_lines()),
          "the log's welcome message has another version than %r" % version)
    # While it runs the options are still answered, not handed over to it.
    lines_before = len(s.log_lines())
    check(run(["--version"]) == version, "--version differs while an instance runs")
    check("Usage:" in run(["extra", "--help"]), "--help after another argument")
    check(len(s.find_windows()) == 1, "windows: %r" % s.find_windows())
    added = s.log_lines()[lines_before:]
    check(not any("Build date:" in l or "Application Closed" in l for l in added), "log: %r" % added)
    first.terminate()
    first.check_clean_exit()


def test_unwritable_log_folder_does_not_stop_the_program(s):
    # The application-data folder is a plain file: neither the Quen folder nor
    # the log nor the settings file can be made.
    blocker = os.path.join(s.tmp, "not-a-folder")
    with open(blocker, "w") as f:
        f.write("x")
    app = s.start_app(env={"XDG_CONFIG_HOME": blocker})
    time.sleep(0.5)
    check(app.running(), "app ended")
    app.terminate()
    app.check_clean_exit()


if __name__ == "__main__":
    run_tests(globals())
