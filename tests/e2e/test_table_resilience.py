#!/usr/bin/python3
"""The device table when things go wrong: the local services restart or are
missing."""
import json
import os
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from quen_e2e import check, log_time, run_tests, wait_until
from table_support import window_shot, finish, Sim, cell_text, expected_order, load_scenario, row_log_order


def test_simulator_restart_reconnects_and_rows_keep_updating(s):
    scenario = load_scenario()
    scenario["timeline"] = []
    sim = Sim(s, scenario).start().wait_adverts()
    app = s.start_app()
    order = expected_order(scenario)
    for name in order:
        s.wait_log(r"SRATE_STATUS received from \(%s\)" % name, timeout=20)

    sim.stop()
    # Down long enough for a keepalive (every 3 s) to meet the closed port,
    # which is how the client learns that the server went away.
    time.sleep(4.0)
    # The second run changes a rate two seconds after it starts.
    sim.scenario["timeline"] = [{"at_ms": 2000, "action": "set", "device": "Recorder", "sample_rate": 48000}]
    with open(sim.scenario_path, "w") as f:
        json.dump(sim.scenario, f)
    restarted = time.monotonic()
    sim.start()

    def registered_again():
        path = sim.record_path + ".1"
        if not os.path.exists(path):
            return False
        with open(path) as f:
            return any('"opcode_name":"Register"' in line for line in f)
    wait_until(registered_again, 7, "the app to register with the restarted server")
    reconnect = time.monotonic() - restarted
    check(reconnect <= 7.0, "reconnected after %.1f s" % reconnect)

    row = order.index("Recorder")
    def rate_shown():
        shot, ox, oy = window_shot(s, app, "after_restart")
        return cell_text(shot, ox, oy, row, "rate") == "48000"
    wait_until(rate_shown, 20, "Recorder's new rate after the restart", interval=1.0)
    check(app.running(), "the app ended")
    finish(s, app)


def test_without_manager_the_table_still_fills(s):
    scenario = load_scenario()
    # The manager listens elsewhere: nothing answers on the manager's port.
    sim = Sim(s, scenario, args=["--manager-port", "0"]).start().wait_adverts()
    app = s.start_app()
    order = expected_order(scenario)
    for name in order:
        s.wait_log(r"SRATE_STATUS received from \(%s\)" % name, timeout=15)
    # From the first attempt to reach the manager (the program's own start
    # takes longer in the sanitizer build): its five seconds, the discovery
    # second and the devices' answers.
    lines = s.log_lines()
    began = log_time(next(l for l in lines if l.endswith("Client connection state is now CONNECTING")))
    complete = max(log_time(next(l for l in lines if l.endswith("SRATE_STATUS received from (%s)" % n)))
                   for n in order)
    check(complete - began <= 7.0, "rows complete %.1f s after the first connection attempt" % (complete - began))
    check(sorted(row_log_order(s)) == sorted(order), "rows %s" % row_log_order(s))
    s.wait_log(r"ConMon manager did not answer within 5 seconds")
    # The tick keeps trying to connect the manager.
    wait_until(lambda: sum(1 for l in s.log_lines() if l.endswith("Client connection state is now CONNECTING")) >= 2,
               20, "a second connection attempt")
    check(app.running(), "the app ended")
    sim.stop()
    finish(s, app)


if __name__ == "__main__":
    run_tests(globals())
