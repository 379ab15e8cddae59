#!/usr/bin/env python3
"""Writes the clock-health scenarios next to this script: one network in
good health (health-ok, for screenshots) and, on a smaller network, one
scenario for each finding about the clocks, each fixable so that the
finding clears:

  health-two-leaders    two clock domains, each with its leader; after 60 s
                        the second domain's devices join the first
  health-mixed-rates    devices at 48, 96 and 44.1 kHz; set the rates
  health-sync-follower  a follower synchronised to an external clock;
                        switch it off
  health-two-preferred  two preferred leaders (the first in the list leads);
                        switch one off

    python3 sim/scenarios/make_health.py
"""
import json
import os

HERE = os.path.dirname(os.path.abspath(__file__))

SERVER = {"device_name": "Quen-Host", "device_id": "0000000000000001", "networks": ["va"]}
MANAGER = {"status": 1, "interfaces": [{"name": "Ethernet", "mac": "02:00:5e:10:00:01"}], "primary": "Ethernet"}

KINDS = [  # name stem, maker, model id, model
    ("Stagebox", "Acme", "SB16", "SB-16 Stagebox"),
    ("Amp-Rack", "Corvo", "PA4", "PA-4 Amplifier"),
    ("Wall-Panel", "Bexar", "WP8", "WP-8 Wall Panel"),
    ("Quen-DNT", "Quen", "DNT8", "DNT-8 Wallplate"),
    ("Monitor-Desk", "Bexar", "MX32", "MX-32 Monitor Desk"),
    ("Recorder", "Delmar", "R128", "R-128 Multitrack"),
]


def device(number, name, maker, model_id, model):
    # The maker's devices have host names of its own form.
    stem = "Quen-DNT" if maker == "Quen" else name.lower()
    return {"name": name, "host": "%s-%04x" % (stem, 0x7000 + number),
            "device_id": "001dc1fffe%06x" % (0x700000 + number), "manufacturer": maker,
            "model_id": model_id, "model": model, "address": "192.0.2.%d" % (100 + number),
            "sample_rate": 48000}


def network(count):
    """FOH-Console, the one preferred leader, then count - 1 others, all at
    48 kHz and on the network clock."""
    out = [dict(device(1, "FOH-Console", "Bexar", "FX64", "FX-64 Console"), preferred=True)]
    for number in range(2, count + 1):
        stem, maker, model_id, model = KINDS[(number - 2) % len(KINDS)]
        out.append(device(number, "%s-%02d" % (stem, number), maker, model_id, model))
    return out


def scenario(name, description, devices, timeline=None):
    sc = {"name": name, "description": description, "server": SERVER, "manager": MANAGER, "devices": devices}
    if timeline:
        sc["timeline"] = timeline
    return sc


def two_leaders():
    devices = network(8)
    # The last three form a second clock domain; its first device leads it.
    second = devices[5:]
    for d in second:
        d["clock_domain"] = "B"
    merge = [{"at_ms": 60000, "action": "set", "device": d["name"], "clock_domain": ""} for d in second]
    return scenario("health-two-leaders", "Two clock leaders: three devices form a clock domain of their own "
                    "(led by %s) until they join FOH-Console's at 60 s" % second[0]["name"], devices, merge)


def mixed_rates():
    devices = network(8)
    devices[2]["sample_rate"] = 96000
    devices[5]["sample_rate"] = 96000
    devices[6]["sample_rate"] = 44100
    return scenario("health-mixed-rates", "Mixed sample rates: five devices at 48 kHz, two at 96 kHz and one "
                    "at 44.1 kHz; setting the rates clears it", devices)


def sync_follower():
    devices = network(8)
    devices[3]["sync_to_external"] = True
    return scenario("health-sync-follower", "%s, a follower, is synchronised to an external clock; switching "
                    "that off clears it" % devices[3]["name"], devices)


def two_preferred():
    devices = network(8)
    devices[4]["preferred"] = True
    return scenario("health-two-preferred", "Two preferred leaders, FOH-Console (which leads: first in the "
                    "list) and %s; switching one off clears it" % devices[4]["name"], devices)


def healthy():
    return scenario("health-ok", "A healthy network for screenshots: one leader, FOH-Console, and 24 devices "
                    "at 48 kHz", network(24))


def write(sc):
    listed = sc.pop("devices")
    timeline = sc.pop("timeline", None)
    text = json.dumps(sc, indent=1)[:-2]   # without the closing "\n}"
    text += ',\n "devices": [\n  ' + ",\n  ".join(json.dumps(d) for d in listed) + "\n ]"
    if timeline:
        text += ',\n "timeline": [\n  ' + ",\n  ".join(json.dumps(e) for e in timeline) + "\n ]"
    with open(os.path.join(HERE, sc["name"] + ".json"), "w") as f:
        f.write(text + "\n}\n")


if __name__ == "__main__":
    for sc in (healthy(), two_leaders(), mixed_rates(), sync_follower(), two_preferred()):
        write(sc)
