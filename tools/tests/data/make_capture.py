#!/usr/bin/env python3
"""Writes capture.bin: a transmitter byte stream with the oddities a real capture can hold.

Run it from this directory; capture.csv is then `orvex replay capture.bin --format csv`, checked
by hand against the frames below (a row per frame that changes the records) and cross-checked
against an independent decoder by the tests.
"""
import struct

START, END = 0xFA, 0x5F


def frame(command, payload, end=END):
    return bytes([START, command]) + struct.pack("<H", len(payload)) + bytes(payload) + bytes([end])


def upload(payload_type, values, end=END):
    return frame(0xA5, bytes([payload_type]) + struct.pack("<%dH" % len(values), *values), end)


def monitor(base):
    # t1..t8, switch_sa, left_knob, right_knob, switch_sb, switch_sd, switch_se, buttons
    return [base + 10 * k for k in range(8)] + [2, base // 2, 1200 - base // 2, 1, 0, 2, 0b0101]


def channels(base):
    return [(base + 37 * n) % 1201 for n in range(16)] + [1200 - (base + 37 * n) % 1201 for n in range(16)]


parts = [
    bytes([0x00, 0x11, END, 0x22]),                      # line noise before the first frame
    upload(0, monitor(100)),                             # monitor values only
    upload(1, channels(0)),                              # channel values only
    frame(0xE4, b""),                                    # a stop-upload frame seen on the line
    frame(0xE5, bytes([START, END])),                    # a start-upload frame holding FA and 5F
    upload(2, monitor(900) + channels(900), end=0x00),   # wrong end byte: not decoded
    upload(2, monitor(300)[:14] + [0x5FFA] + channels(300)),  # start and end bytes inside the payload
    frame(0xA5, bytes([7, 1, 2, 3, 4])),                 # a payload type nobody knows
    frame(0xA5, bytes([2]) + bytes(30)),                 # type 2 but only 31 bytes: not decoded
]
for k in range(6):                                       # a short lively stretch of type 2 frames
    parts.append(upload(2, monitor(400 + 25 * k) + channels(400 + 40 * k)))
parts.append(parts[-1])                                  # the same frame again: no update
parts.append(upload(0, monitor(700)))                    # type 0 leaves the channels as they were
parts.append(upload(2, monitor(800) + channels(800))[:60])  # cut off at the end of the capture

with open("capture.bin", "wb") as out:
    out.write(b"".join(parts))
