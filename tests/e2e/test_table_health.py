#!/usr/bin/python3
"""Clock health end to end: for each of the simulator's health scenarios,
the health line and the rows it marks, then the finding cleared when the
condition is fixed, by a click in the window or a step of the simulator's
timeline. One session runs them all, one scenario after the other."""
import os
import re
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import check, run_tests, wait_until
from table_support import (ROOT, Sim, click_cell, click_first_finding, column_texts, expected_order, finish,
                           health_text, load_scenario, row_marks, window_shot)

SCENARIOS = os.path.join(ROOT, "sim", "scenarios")
VISIBLE_ROWS = 16
# The second clock domain of health-two-leaders joins the first this long
# after the simulator starts (the scenario's own minute, shortened).
MERGE_MS = 20000


class Run:
    """One scenario: its simulator, the app, the rows' order, and the log
    lines the app wrote in this run."""

    def __init__(self, s, name, timeline=None):
        self.s = s
        self.scenario = load_scenario(os.path.join(SCENARIOS, name + ".json"))
        if timeline is not None:
            self.scenario["timeline"] = timeline
        self.sim = Sim(s, self.scenario, name=name).start().wait_adverts()
        self.since = len(s.log_lines())
        self.app = s.start_app()
        self.order = expected_order(self.scenario)
        for device in self.order:
            self.wait_log(r"SRATE_STATUS received from \(%s\)" % re.escape(device))
        s.wait_responsive(self.app.window)

    def lines(self):
        return self.s.log_lines()[self.since:]

    def wait_log(self, pattern, timeout=30):
        rx = re.compile(pattern)
        return wait_until(lambda: next((m for m in map(rx.search, self.lines()) if m), None), timeout,
                          "log line /%s/" % pattern, interval=0.1)

    def wait_finding(self, kind, sentence, timeout=30):
        """kind: 'problem', 'note' or 'cleared'."""
        self.wait_log(r"Clock health: %s: %s$" % (kind, re.escape(sentence)), timeout)

    def marks(self, name):
        """The mark of every visible row, by device name."""
        shot, ox, oy = window_shot(self.s, self.app, name)
        shown = self.order[:VISIBLE_ROWS]
        return dict(zip(shown, row_marks(shot, ox, oy, len(shown))))

    def check_marks(self, name, marked):
        got = self.marks(name)
        want = {device: marked.get(device) for device in got}
        check(got == want, "%s: rows marked %s, expected %s" % (name, got, want))

    def check_healthy(self, name, devices):
        text = wait_until(lambda: (lambda t: t if "1 leader: FOH-Console" in t else None)(
            health_text(self.s, self.app.window, name)), 10, "the healthy summary", interval=0.5)
        check("%d devices at 48 kHz" % devices in text, "%s: health line %r" % (name, text))
        self.check_marks(name + "_marks", {})

    def row(self, device):
        return self.order.index(device)

    def set_rate_of_selected(self, devices, steps):
        """Ctrl+R, the rate steps items down from none chosen, Return; then
        the summary box, closed with Return."""
        s = self.s
        s.key("ctrl+r")
        n = len(devices)
        s.wait_window("Set rate for %d device%s" % (n, "" if n == 1 else "s"), timeout=10)
        time.sleep(0.3)
        for _ in range(steps):
            s.xdo("key", "Down")
            time.sleep(0.1)
        s.xdo("key", "Return")
        title = "Sample rate 48 kHz for %d device%s" % (n, "" if n == 1 else "s")
        s.wait_window(title, timeout=20)
        self.wait_log(r"%s: %d confirmed$" % (title, n))
        time.sleep(0.3)
        s.xdo("key", "Return")
        s.wait_no_window(title)

    def end(self):
        finish(self.s, self.app)
        self.sim.stop()


def healthy_network(s):
    run = Run(s, "health-ok")
    time.sleep(1.0)
    run.check_healthy("ok", 24)
    check(not any("Clock health:" in line for line in run.lines()), "findings on a healthy network")
    run.end()


def two_leaders_until_the_domains_merge(s):
    domain_b = ["Monitor-Desk-06", "Recorder-07", "Stagebox-08"]
    run = Run(s, "health-two-leaders",
              [{"at_ms": MERGE_MS, "action": "set", "device": d, "clock_domain": ""} for d in domain_b])
    sentence = "2 clock leaders: FOH-Console and Monitor-Desk-06"
    run.wait_finding("problem", sentence)
    text = health_text(s, run.app.window, "two_leaders")
    check("2 clock leaders" in text and "Monitor-Desk-06" in text, "health line %r" % text)
    run.check_marks("two_leaders_marks", {"FOH-Console": "problem", "Monitor-Desk-06": "problem"})
    # The simulator's timeline merges the domains.
    run.wait_finding("cleared", sentence, timeout=MERGE_MS / 1000 + 15)
    run.check_healthy("two_leaders_fixed", 8)
    run.end()


def mixed_rates_set_to_one(s):
    run = Run(s, "health-mixed-rates")
    at96 = "2 devices at 96 kHz, the leader at 48 kHz: Amp-Rack-03 and Monitor-Desk-06"
    at44 = "Recorder-07 at 44.1 kHz, the leader at 48 kHz"
    run.wait_finding("problem", at96)
    run.wait_finding("problem", at44)
    text = health_text(s, run.app.window, "mixed")
    check("2 devices at 96 kHz" in text and "+1 more" in text, "health line %r" % text)
    run.check_marks("mixed_marks", {"Amp-Rack-03": "problem", "Monitor-Desk-06": "problem", "Recorder-07": "problem"})

    # The worst finding's chip shows its two devices only; those are set to
    # 48 kHz, in one action.
    click_first_finding(s, run.app.window)
    shot, ox, oy = window_shot(s, run.app, "mixed_filtered")
    shown = column_texts(shot, ox, oy, "name", 0, 3)
    check(shown == ["Amp-Rack-03", "Monitor-Desk-06"], "rows shown %s" % shown)
    click_cell(s, run.app.window, 0, "name")
    s.key("ctrl+a")
    run.set_rate_of_selected(["Amp-Rack-03", "Monitor-Desk-06"], 2)
    run.wait_finding("cleared", at96)

    # The finding gone, every row shows again: the last one, by a click on its row.
    click_cell(s, run.app.window, run.row("Recorder-07"), "name")
    run.set_rate_of_selected(["Recorder-07"], 2)
    run.wait_finding("cleared", at44)
    run.check_healthy("mixed_fixed", 8)
    run.end()


def sync_on_a_follower_switched_off(s):
    run = Run(s, "health-sync-follower")
    sentence = "Sync to external is on for a follower: Wall-Panel-04"
    run.wait_finding("problem", sentence)
    run.check_marks("sync_marks", {"Wall-Panel-04": "problem"})
    click_cell(s, run.app.window, run.row("Wall-Panel-04"), "sync")
    run.wait_finding("cleared", sentence)
    run.check_healthy("sync_fixed", 8)
    run.end()


def two_preferred_leaders_one_switched_off(s):
    run = Run(s, "health-two-preferred")
    sentence = "2 preferred leaders: FOH-Console and Quen-DNT-05"
    run.wait_finding("note", sentence)
    text = health_text(s, run.app.window, "preferred")
    check("2 preferred leaders" in text, "health line %r" % text)
    run.check_marks("preferred_marks", {"FOH-Console": "note", "Quen-DNT-05": "note"})
    click_cell(s, run.app.window, run.row("Quen-DNT-05"), "preferred")
    run.wait_finding("cleared", sentence)
    run.check_healthy("preferred_fixed", 8)
    run.end()


def test_each_finding_raised_marked_and_cleared(s):
    for scenario in (healthy_network, two_leaders_until_the_domains_merge, mixed_rates_set_to_one,
                     sync_on_a_follower_switched_off, two_preferred_leaders_one_switched_off):
        started = time.monotonic()
        scenario(s)
        print("  %s (%.1f s)" % (scenario.__name__, time.monotonic() - started), flush=True)


if __name__ == "__main__":
    run_tests(globals())
