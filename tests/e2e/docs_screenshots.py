#!/usr/bin/python3
"""Makes the screenshots of docs/ that the README shows (not a test; run by
scripts/screenshots.sh, as root: the simulator advertises its devices in a
private namespace with its own avahi):

  no_services.png        the window without the local services: an empty
                         table, the status area saying what it waits for
  main_window.png        the simulator's default scenario, every row filled
  refused_rate.png       a rate the device does not support, asked for and
                         refused, with the rate cell's tooltip
  interfaces_dialog.png  the Interfaces dialog
  about_box.png          the about box
  health_ok.png          a healthy network (the health-ok scenario): the
                         health line's one sentence
  health_findings.png    devices at other rates (health-mixed-rates): the
                         findings on the health line, the rows marked, and
                         a marked row's tooltip

    python3 tests/e2e/docs_screenshots.py <app binary> <simulator binary>
"""
import os
import re
import shutil
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import BORDER, MENU_BAR_H, ROOT, TITLE_BAR_H, Session, wait_until  # noqa: E402
from responsive_support import status_text  # noqa: E402
from table_support import (RATES, Sim, cell_centre, choose_in_combo, expected_order, finish,  # noqa: E402
                           load_scenario)

SCENARIOS = os.path.join(ROOT, "sim", "scenarios")

DOCS = os.path.join(ROOT, "docs")
# The default scenario's device that supports rates up to 96000 only.
REFUSING_DEVICE = "Amp-Rack-1"


def keep(s, name, window):
    shutil.copy(s.screenshot(name, window=window), os.path.join(DOCS, name + ".png"))
    print("docs/%s.png" % name, flush=True)


def park_mouse(s):
    s.hover(5, s.screen[1] - 5)


def no_services(s):
    app = s.start_app()
    # The status area shows the wait and, from the first second on, its length.
    wait_until(lambda: re.search(r"\d+ s", status_text(s, app.window)), 30,
               "the status area's wait with its seconds", interval=0.5)
    park_mouse(s)
    keep(s, "no_services", app.window)
    finish(s, app)


def with_devices(s, scenario):
    app = s.start_app()
    order = expected_order(scenario)
    for name in order:
        s.wait_log(r"SRATE_STATUS received from \(%s\)" % re.escape(name), timeout=30)
    s.wait_responsive(app.window)
    park_mouse(s)
    time.sleep(1.0)
    keep(s, "main_window", app.window)

    # Ask a device for a rate it does not support; once the refusal is in,
    # rest the mouse on the rate cell for its tooltip.
    row = order.index(REFUSING_DEVICE)
    rate = next(d for d in scenario["devices"] if d["name"] == REFUSING_DEVICE)["sample_rate"]
    choose_in_combo(s, app.window, row, "rate", RATES.index(192000) - RATES.index(rate))
    s.wait_log(r"Got response for request 0x[0-9a-f]+: ", timeout=10)
    time.sleep(0.5)
    # Off the spot of the click that opened the combo: the framework shows no
    # tooltip where the mouse was last pressed.
    x, y = cell_centre(s, app.window, row, "rate")
    s.hover(x - 25, y + 4)
    time.sleep(2.0)
    keep(s, "refused_rate", app.window)
    park_mouse(s)

    s.key("ctrl+i", window=app.window)
    dialog = s.wait_window("Select Interface", timeout=30)
    time.sleep(1.0)
    keep(s, "interfaces_dialog", dialog)
    s.key("Escape", window=dialog)
    s.wait_no_window("Select Interface")

    # Settings > About... (the second item).
    s.click_in(app.window, BORDER + 30, BORDER + TITLE_BAR_H + MENU_BAR_H // 2)
    time.sleep(0.5)
    s.key("Down")
    s.key("Down")
    s.key("Return")
    about = s.wait_window("About Quendariset", timeout=30)
    time.sleep(0.5)
    keep(s, "about_box", about)
    s.key("Escape", window=about)
    finish(s, app)


def clock_health(s):
    for name, picture in (("health-ok", "health_ok"), ("health-mixed-rates", "health_findings")):
        scenario = load_scenario(os.path.join(SCENARIOS, name + ".json"))
        sim = Sim(s, scenario, name=name).start().wait_adverts()
        app = s.start_app()
        order = expected_order(scenario)
        for device in order:
            s.wait_log(r"SRATE_STATUS received from \(%s\)" % re.escape(device), timeout=30)
        s.wait_responsive(app.window)
        time.sleep(1.0)
        if picture == "health_findings":
            # The tooltip of a marked row, on its address (off its name, which
            # carries the model too).
            x, y = cell_centre(s, app.window, order.index("Recorder-07"), "address")
            s.hover(x - 20, y + 4)
            time.sleep(2.0)
        else:
            park_mouse(s)
            time.sleep(0.5)
        keep(s, picture, app.window)
        finish(s, app)
        sim.stop()


def main(app_path, sim_path):
    os.environ["QUEN_SIM"] = os.path.abspath(sim_path)
    os.makedirs(DOCS, exist_ok=True)
    with Session(app_path, name="docs", netns="quen-docs") as s:
        no_services(s)
        scenario = load_scenario()
        sim = Sim(s, scenario).start().wait_adverts()
        with_devices(s, scenario)
        sim.stop()
        clock_health(s)


if __name__ == "__main__":
    if len(sys.argv) != 3:
        raise SystemExit(__doc__)
    main(sys.argv[1], sys.argv[2])
