#!/usr/bin/env python3
"""Writes the large scenarios devices64.json and devices256.json next to this
script. The devices are listed in a shuffled (but fixed) order, so that a
table that shows them in file order, or in the order they answer, is not in
name order by chance. One in eight is a device of the maker (host name
"Quen-DNT-...", manufacturer "Quen"); a few names are lower case, which sort
after every upper-case name byte-wise.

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


def scenario(count):
    return {
        "name": "devices%d" % count,
        "description": "%d devices listed in shuffled order, one in eight of the maker's" % count,
        "server": {"device_name": "Quen-Host", "device_id": "0000000000000001", "networks": ["va"]},
        "manager": {"status": 1, "interfaces": [{"name": "Ethernet", "mac": "02:00:5e:10:00:01"}],
                    "primary": "Ethernet"},
        "devices": devices(count),
    }


if __name__ == "__main__":
    for count in (64, 256):
        sc = scenario(count)
        listed = sc.pop("devices")
        text = json.dumps(sc, indent=1)[:-2]   # without the closing "\n}"
        text += ',\n "devices": [\n  ' + ",\n  ".join(json.dumps(d) for d in listed) + "\n ]\n}\n"
        with open(os.path.join(HERE, "devices%d.json" % count), "w") as f:
            f.write(text)
