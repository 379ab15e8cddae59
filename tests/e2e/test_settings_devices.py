#!/usr/bin/python3
"""The device keys of the settings file end to end with the simulator: what
one run writes (names, manufacturer tags, leaders) the next run reads, and a
saved leader makes the maker's device follow after a restart."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import check, run_tests, wait_until
from table_support import RATES, Sim, choose_in_combo, expected_order, finish, load_scenario

QUEN_TAG = "5175656e00000000"   # "Quen" and four zero bytes


def start_app_ready(s, order):
    app = s.start_app()
    s.wait_log(r"Adding new device \(%s\)" % order[-1], timeout=30)
    s.wait_responsive(app.window)
    return app


def saved_devices(s):
    values = s.read_settings()
    count = int(values.get("NumMedianetDevices", "0"))
    return [(values.get("MedianetDevice%d" % i), values.get("MedianetMfgID%d" % i),
             values.get("MedianetLeader%d" % i)) for i in range(count)]


def test_saved_leader_makes_the_follower_follow_after_a_restart(s):
    scenario = load_scenario()
    order = expected_order(scenario)
    sim = Sim(s, scenario).start().wait_adverts()

    # First run: the user makes Stagebox-A the leader of Quen-DNT-Mic.
    app = start_app_ready(s, order)
    follower, leader = order.index("Quen-DNT-Mic"), order.index("Stagebox-A")
    others = [n for n in order if n != "Quen-DNT-Mic"]
    choose_in_combo(s, app.window, follower, "leader", others.index("Stagebox-A") + 1)
    wait_until(lambda: any(b["rate"] == 48000 for _, b in sim.sends("Quen-DNT-Mic", "SRATE_CONTROL")),
               15, "the follower set to its leader's rate")
    finish(s, app)

    devices = saved_devices(s)
    check([d[0] for d in devices] == order, "saved names %r, table %r" % ([d[0] for d in devices], order))
    for name, tag, saved_leader in devices:
        check(tag is not None and len(tag) == 16 and tag == tag.lower(), "%s: tag %r" % (name, tag))
        if name.startswith("Quen-"):
            check(tag == QUEN_TAG, "%s: tag %r" % (name, tag))
        check(saved_leader == ("Stagebox-A" if name == "Quen-DNT-Mic" else ""), "%s: leader %r" % (name, saved_leader))

    # Second run: nothing chosen by hand; the leader's new rate reaches the
    # follower because its saved leader and tag came back from the file.
    app = start_app_ready(s, order)
    before = len(sim.sends("Quen-DNT-Mic", "SRATE_CONTROL"))
    choose_in_combo(s, app.window, leader, "rate", RATES.index(96000) - RATES.index(48000))
    wait_until(lambda: any(b["rate"] == 96000 and b["flags"] == 1
                           for _, b in sim.sends("Quen-DNT-Mic", "SRATE_CONTROL")[before:]),
               15, "SRATE_CONTROL 96000 to the follower")
    finish(s, app)
    check(saved_devices(s) == devices, "the second run saved %r" % saved_devices(s))


if __name__ == "__main__":
    run_tests(globals())
