#!/usr/bin/python3
"""Makes the screenshots of docs/ (not a test): the main window with the
simulator's devices, the Interfaces dialog and the about box.

    sudo python3 tests/e2e/docs_screenshots.py <app binary> <simulator binary>
"""
import os
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import BORDER, MENU_BAR_H, ROOT, TITLE_BAR_H, Session
from table_support import Sim, expected_order, finish, load_scenario


def main(app_path, sim_path):
    os.environ["QUEN_SIM"] = os.path.abspath(sim_path)
    docs = os.path.join(ROOT, "docs")
    os.makedirs(docs, exist_ok=True)
    with Session(app_path, name="docs", netns="quen-docs") as s:
        scenario = load_scenario()
        Sim(s, scenario).start().wait_adverts()
        app = s.start_app()
        order = expected_order(scenario)
        s.wait_log(r"Adding new device \(%s\)" % order[-1], timeout=30)
        for name in order:
            s.wait_log(r"SRATE_STATUS received from \(%s\)" % name, timeout=20)
        s.wait_responsive(app.window)
        time.sleep(1.0)
        shutil.copy(s.screenshot("main_window", window=app.window), os.path.join(docs, "main_window.png"))

        s.key("ctrl+i", window=app.window)
        dialog = s.wait_window("Select Interface", timeout=30)
        time.sleep(1.0)
        shutil.copy(s.screenshot("interfaces_dialog", window=dialog), os.path.join(docs, "interfaces_dialog.png"))
        s.key("Escape", window=dialog)
        s.wait_no_window("Select Interface")

        s.click_in(app.window, BORDER + 30, BORDER + TITLE_BAR_H + MENU_BAR_H // 2)
        time.sleep(0.5)
        s.key("Down")
        s.key("Down")
        s.key("Return")
        about = s.wait_window("About Quendariset", timeout=30)
        time.sleep(0.5)
        shutil.copy(s.screenshot("about_box", window=about), os.path.join(docs, "about_box.png"))
        s.key("Escape", window=about)
        finish(s, app)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2])
