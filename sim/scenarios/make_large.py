#!/usr/bin/env python3
"""Writes the large scenarios next to this script: devices64.json,
devices256.json and devices512.json (as many as the table holds);
flood256.json and soak256.json (the 256 devices changing their sample rate
ten times a second each, for a minute or an hour); and chaos64.json (the
64 devices through three minutes of faults, then quiet). The devices are
listed in a shuffled (but fixed) order, so that a table that shows them in
file order, or in the order they answer, is not in name order by chance.
One in eight is a device of the maker (host name "Quen-DNT-...",
manufacturer "Quen"); a few names are lower case, which sort after every
upper-case name byte-wise.

    python3 sim/scenarios/make_large.py
"""
import json
import os
import random

HERE = os.path.dirname(os.path.abspath(__file__))
KINDS = [  # name stem, maker, model id, model, rate
    ("Stagebox", "Acme", "SB16", "SB-16 Stagebox", 48000),
    ("Amp-Rack", "Corvo", "PA4", "PA-4 Amplifier", 48000),
    ("Wall-Panel", "Bexar", "WP8", "WP-8 Wall Panel", 48000),
    ("Recorder", "Delmar", "R128", "R-128 Multitrack", 96000),
    ("monitor-wedge", "Corvo", "MW2", "MW-2 Wedge", 48000),
    ("FOH-Console", "Bexar", "FX64", "FX-64 Console", 48000),
    ("Mic-Pre", "Acme", "MP8", "MP-8 Preamp", 44100),
]


def devices(count):
    out = []
    for i in range(count):
        number = i + 1
        if i % 8 == 7:
            name = "Quen-DNT-%03d" % number
            host = "Quen-DNT-%04x" % (0x6000 + number)
            maker, model_id, model, rate = "Quen", "DNT8", "DNT-8 Wallplate", 48000
        else:
            stem, maker, model_id, model, rate = KINDS[i % len(KINDS)]
            name = "%s-%03d" % (stem, number)
            host = "%s-%04x" % (stem.lower(), 0x6000 + number)
        out.append({
            "name": name, "host": host, "device_id": "001dc1fffe%06x" % (0x600000 + number),
            "manufacturer": maker, "model_id": model_id, "model": model,
            "address": "198.18.%d.%d" % (number >> 8, number & 255), "sample_rate": rate,
        })
    out[0]["preferred"] = True
    random.Random(count).shuffle(out)
    return out


def scenario(count, name=None, description=None):
    return {
        "name": name or "devices%d" % count,
        "description": description or "%d devices listed in shuffled order, one in eight of the maker's" % count,
        "server": {"device_name": "Quen-Host", "device_id": "0000000000000001", "networks": ["va"]},
        "manager": {"status": 1, "interfaces": [{"name": "Ethernet", "mac": "02:00:5e:10:00:01"}],
                    "primary": "Ethernet"},
        "devices": devices(count),
    }


FLOOD_START_MS = 5000   # time for the application to find the devices first


def flood(name, duration_ms, what):
    sc = scenario(256, name, "256 devices, each changing its sample rate (48 and 96 kHz in turn) ten "
                             "times a second from 5 s on for %s: 2,560 status messages a second" % what)
    sc["timeline"] = [{"at_ms": FLOOD_START_MS, "action": "flood", "per_second": 10,
                       "duration_ms": duration_ms, "sample_rates": [48000, 96000]}]
    return sc


CHAOS_QUIET_MS = 160000  # nothing happens from here on


def chaos():
    """Restarts of both services (twice each), devices silenced and revived
    (one in ten), rate and clocking changes, devices leaving and coming back
    every few seconds, bursts of malformed datagrams; every change undone
    (but the rates) before CHAOS_QUIET_MS, so that the run ends quiet with
    every device online and answering."""
    sc = scenario(64, "chaos64", "64 devices through faults (restarts, silent devices, rate and clocking "
                                 "changes, devices leaving, malformed bursts), then quiet from 160 s on, "
                                 "every device online and answering")
    rnd = random.Random(64)
    names = [d["name"] for d in sc["devices"]]
    rate = {d["name"]: d["sample_rate"] for d in sc["devices"]}
    events = []

    def at(ms, action, **fields):
        assert ms < CHAOS_QUIET_MS
        events.append(dict({"at_ms": ms, "action": action}, **fields))

    for ms, service, away in ((30000, "conmon", 2000), (100000, "conmon", 3000),
                              (55000, "manager", 1500), (125000, "manager", 2000)):
        at(ms, "restart", service=service, duration_ms=away)
    for ms, service, count in ((40000, "conmon", 10000), (70000, "manager", 10000),
                               (110000, "conmon", 1000), (145000, "manager", 1000)):
        at(ms, "malformed", service=service, kind="mixed", count=count)
    # One device in ten stops answering for a while.
    for i, name in enumerate(rnd.sample(names, len(names) // 10)):
        start = 10000 + i * 20000 + rnd.randrange(5000)
        at(start, "set", device=name, answer="none")
        at(start + rnd.randrange(10000, 25000), "set", device=name, answer="response")
    # Every 4 s a device leaves, back 3 to 8 s later.
    away_until = {}
    for ms in range(5000, 150000, 4000):
        name = rnd.choice([n for n in names if away_until.get(n, 0) < ms])
        back = ms + rnd.randrange(3000, 8000)
        away_until[name] = back
        at(ms, "leave", device=name)
        at(back, "join", device=name)
    # Every 3 s a rate change.
    for ms in range(4000, 155000, 3000):
        name = rnd.choice(names)
        new = rnd.choice([r for r in (44100, 48000, 88200, 96000) if r != rate[name]])
        rate[name] = new
        at(ms, "set", device=name, sample_rate=new)
    # Clocking: sync to external on for a while every 10 s; another
    # preferred leader three times.
    for ms in range(7000, 150000, 10000):
        name = rnd.choice(names)
        at(ms, "set", device=name, sync_to_external=True)
        at(ms + rnd.randrange(4000, 9000), "set", device=name, sync_to_external=False)
    for ms in (20000, 80000, 140000):
        name = rnd.choice([d["name"] for d in sc["devices"] if not d.get("preferred")])
        at(ms, "set", device=name, preferred=True)
        at(ms + 10000, "set", device=name, preferred=False)
    sc["timeline"] = sorted(events, key=lambda e: e["at_ms"])
    return sc


def write(sc, file_name):
    listed = sc.pop("devices")
    timeline = sc.pop("timeline", None)
    text = json.dumps(sc, indent=1)[:-2]   # without the closing "\n}"
    text += ',\n "devices": [\n  ' + ",\n  ".join(json.dumps(d) for d in listed) + "\n ]"
    if timeline:
        text += ',\n "timeline": [\n  ' + ",\n  ".join(json.dumps(e) for e in timeline) + "\n ]"
    with open(os.path.join(HERE, file_name), "w") as f:
        f.write(text + "\n}\n")


if __name__ == "__main__":
    for count in (64, 256, 512):
        write(scenario(count), "devices%d.json" % count)
    write(flood("flood256", 60000, "a minute"), "flood256.json")
    write(flood("soak256", 3600000, "an hour (--flood-duration-ms shortens it)"), "soak256.json")
    write(chaos(), "chaos64.json")
