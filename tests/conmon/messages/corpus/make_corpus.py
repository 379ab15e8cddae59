#!/usr/bin/env python3
"""Writes the seed corpora of the message fuzz targets: one file per message
or body, laid out by hand (local messages little-endian, ConMon heads and
bodies big-endian). Run from this folder; the files are committed."""
import os
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
V = 0x1503
VENDOR = bytes.fromhex("41756469" "6e617465")


def local(version, opcode, status, body=b"", seqnum=0):
    return struct.pack("<HHHHH", version, 10 + len(body), seqnum, opcode, status) + body


def name(text, size=32):
    raw = text.encode()[: size - 1]
    return raw + bytes(size - len(raw))


def conmon(body, first=0xFFFF, seq=1, pid=2, dev=bytes(range(1, 9))):
    return struct.pack(">HHHH", first, 24 + len(body), seq, pid) + dev + VENDOR + body


def body_head(version, mtype, param=0):
    return struct.pack(">HHI", version, mtype, param)


def srate_status(rate, version=0x0734):
    return body_head(version, 0x0080) + struct.pack(">II", 0, rate)


def clocking_status(version, ext=True, state=3):
    b = bytearray(80 if ext else 48)
    b[0:8] = body_head(version, 0x0020)
    b[12:14] = struct.pack(">H", 1)
    b[14] = 1
    b[20:26] = bytes.fromhex("001dc1000001")
    b[28:34] = bytes.fromhex("001dc1000002")
    if ext:
        b[46:48] = struct.pack(">H", 48)
        b[78:80] = struct.pack(">H", state)
    return bytes(b)


def interface_status(addrs):
    b = bytearray(12 + 28 * len(addrs))
    b[0:8] = body_head(0x0734, 0x0011)
    b[8:10] = struct.pack(">H", len(addrs))
    for i, a in enumerate(addrs):
        b[12 + 28 * i + 12: 12 + 28 * i + 16] = bytes(a)
    return bytes(b)


def manf_versions(version, model):
    b = bytearray(308)
    b[0:8] = body_head(version, 0x00C0)
    b[8:16] = b"Quen" + bytes(4)
    m = model.encode()
    b[180:180 + len(m)] = m
    return bytes(b)


def net_record_new(index):
    return struct.pack("<IIH", index, 0xA, 0xB) + bytes.fromhex("c0c1c2c3c4c5") + struct.pack("<IIIII", 1, 2, 3, 4, 5)


def net_record_old(index):
    return bytes(64) + struct.pack("<I", index) + bytes.fromhex("c0c1c2c3c4c5") + struct.pack("<HIII", 0xB, 1, 2, 3)


def connect_response_new(version, count):
    fixed = struct.pack("<H", 1) + name("PC-1") + name("example.local", 256) + bytes(range(8)) + struct.pack(
        "<HHHH", 7, count, 36, 324) + struct.pack("<II", 0xA1, 0xB1)
    return local(version, 0x0100, 1, fixed + b"".join(net_record_new(i + 1) for i in range(count)), 1)


def connect_response_old(count):
    fixed = bytes(2) + name("PC-1") + bytes(range(8)) + struct.pack("<HH", 7, count)
    return local(0x1100, 0x0100, 1, fixed + b"".join(net_record_old(i + 1) for i in range(count)), 1)


def sub_record(version, flags, text, status):
    r = bytes([flags, 0]) + struct.pack("<H", 2) + name(text) + bytes(range(8)) + struct.pack("<HH", 3, status)
    if version >= 0x1100:
        r += struct.pack("<H", 0) + bytes([5, 6]) + bytes(range(20))
    return r


def sub_list(version, opcode, status, records, kind=1):
    prefix = struct.pack("<HHH", len(records), kind, 0) if version >= 0x1100 else struct.pack("<H", len(records))
    return local(version, opcode, status, prefix + b"".join(sub_record(version, *r) for r in records), 3)


def local_messages():
    sr = srate_status(48000)
    return {
        "null_request": local(V, 0x0000, 0),
        "null_response": local(V, 0x0000, 1, seqnum=4),
        "error_response": local(V, 0x0400, 13, seqnum=5),
        "no_response_flag": local(V, 0x0300, 0xF000, struct.pack("<HHH", 2, 1, 0)),
        "connect_request_1503": local(V, 0x0100, 0, name("Quendariset") + struct.pack("<H", 10)),
        "connect_request_1300": local(0x1300, 0x0100, 0, b"Quendariset\0"),
        "connect_response_1503": connect_response_new(V, 2),
        "connect_response_1300": connect_response_new(0x1300, 1),
        "connect_response_old": connect_response_old(2),
        "register_1503": local(V, 0x0300, 0, struct.pack("<HHH", 2, 0, 0)),
        "deregister_1000": local(0x1000, 0x0301, 0, struct.pack("<HH", 3, 1)),
        "subscribe_abc": local(V, 0x0310, 0, struct.pack("<HH", 2, 0) + b"abc\0"),
        "subscribe_all_1000": local(0x1000, 0x0310, 0, struct.pack("<H", 2) + b"\0"),
        "subscribe_response_list": sub_list(V, 0x0310, 1, [(3, "amp-1", 0x11), (0, "amp-2", 0x10)]),
        "subscriptions_changed_1200": sub_list(0x1200, 0x0521, 2, [(1, "amp-1", 0x12)]),
        "subscriptions_changed_old": sub_list(0x1000, 0x0521, 2, [(3, "amp-1", 0x101)]),
        "send_message_named": local(V, 0x0400, 0, struct.pack("<HII", 0, 2, 0) + name("dev1")
                                    + conmon(body_head(0x0734, 0x0081) + bytes(8), seq=0, pid=0, dev=bytes(8))),
        "send_message_channel": local(V, 0x0400, 0, struct.pack("<H", 2) + conmon(b"\xaa\xbb")),
        "send_channel_0401": local(V, 0x0401, 0, struct.pack("<H", 1) + bytes(4) + conmon(b"")),
        "networks_changed": local(V, 0x0500, 2, struct.pack("<HHH", 2, 36, 16) + net_record_new(1) + net_record_new(2)),
        "networks_changed_old": local(0x1100, 0x0500, 2, struct.pack("<H", 1) + net_record_old(3)),
        "device_name_changed": local(V, 0x0501, 2, name("studio-pc")),
        "set_device_name_response": local(V, 0x0200, 1, name("studio-pc"), seqnum=6),
        "dns_domain_changed": local(V, 0x0502, 2, name("corp.example", 256)),
        "channel_message_srate": local(V, 0x0510, 2, struct.pack("<HH", 2, 1) + bytes([0, 3]) + conmon(sr)),
        "channel_message_clocking": local(V, 0x0510, 2, struct.pack("<HH", 2, 1) + bytes(2) + conmon(clocking_status(0x0705))),
        "named_channel_srate": local(V, 0x0511, 2, struct.pack("<HH", 2, 1) + bytes(2) + name("amp-1")
                                     + conmon(sr + bytes(228 - len(sr)))),
        "named_channel_manf": local(V, 0x0511, 2, struct.pack("<HH", 2, 1) + bytes(2) + name("amp-1")
                                    + conmon(manf_versions(0x0701, "Q-Amp 8"))),
        "named_channel_interfaces": local(V, 0x0511, 2, struct.pack("<HH", 2, 1) + bytes(2) + name("amp-1")
                                          + conmon(interface_status([[192, 0, 2, 10], [192, 0, 2, 11]]))),
        "legacy_metering": local(V, 0x0520, 2, bytes(4) + struct.pack("<HH", 1, 1) + bytes(2) + bytes(24)),
    }


def bodies():
    return {
        "srate_status": srate_status(44100),
        "srate_control": body_head(0x0734, 0x0081) + struct.pack(">II", 1, 48000),
        "clocking_control": body_head(0x0734, 0x0021) + bytes.fromhex("00030001") + bytes([1]) + bytes(27),
        "clocking_status_0100": clocking_status(0x0100, ext=False)[:16],
        "clocking_status_0704": clocking_status(0x0704),
        "clocking_status_0705": clocking_status(0x0705),
        "interface_status": interface_status([[192, 0, 2, 10], [192, 0, 2, 11]]),
        "interface_request": body_head(0x0734, 0x0013, 1000000),
        "manf_versions_0700": manf_versions(0x0700, "")[:16],
        "manf_versions_0701": manf_versions(0x0701, "Q-Amp 8"),
    }


def write(folder, items):
    path = os.path.join(HERE, folder)
    os.makedirs(path, exist_ok=True)
    for key, data in items.items():
        with open(os.path.join(path, key), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    write("local_message", local_messages())
    write("status_bodies", bodies())
