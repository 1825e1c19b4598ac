"""What the end-to-end tests of the orvex tool share: the tool in its own processes, bounded
waits on pipes and pseudo-terminals, and a reference of the link, payload and SBUS formats
written here independently of the library, so that a fault on either side shows as a mismatch.

Every wait is bounded (WAIT seconds); a process that outlives its bound fails the test. A test
module ends with `orvex_support.main()`, which takes the path of the tool from its command line:
    test_NAME.py PATH_TO_ORVEX [Class.test_name ...]
"""
import csv
import io
import json
import os
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time
import tty
import unittest

ORVEX = None
DATA = os.path.join(os.path.dirname(os.path.abspath(__file__)), "data")
WAIT = 10.0

MONITOR_FIELDS = ["t1", "t2", "t3", "t4", "t5", "t6", "t7", "t8", "switch_sa", "left_knob",
                  "right_knob", "switch_sb", "switch_sd", "switch_se", "buttons"]
PAYLOAD_NEEDS = {0: 31, 1: 65, 2: 95}
STOP = bytes([0xFA, 0xE4, 0x00, 0x00, 0x5F])  # the stop-upload frame
GAME_REPORT = bytes.fromhex("34 12 78 56 BC 9A 21 43 65 87 A9 CB ED 5F 01 80 7F AA 55")


# --- independent reference of the link and payload formats -------------------------------------

def empty_state():
    return {"monitor": [0] * 15, "sbus1": [0] * 16, "sbus2": [0] * 16}


def decode_payload(payload, state):
    kind = payload[0]
    if len(payload) < PAYLOAD_NEEDS.get(kind, 1):
        return
    values = list(struct.unpack_from("<%dH" % ((len(payload) - 1) // 2), payload, 1))
    if kind in (0, 2):
        state["monitor"] = values[:15]
    if kind == 1:
        state["sbus1"], state["sbus2"] = values[:16], values[16:32]
    if kind == 2:
        state["sbus1"], state["sbus2"] = values[15:31], values[31:47]


def reference_frames(data):
    """(offset after the end byte, records) for every upload frame that the parser decodes."""
    state, out, p = empty_state(), [], 0
    while p < len(data):
        if data[p] != 0xFA:
            p += 1
            continue
        if p + 4 > len(data):
            break
        length = data[p + 2] | data[p + 3] << 8
        if length > 495:
            p += 1
            continue
        end = p + 4 + length
        if end >= len(data):
            break
        if data[end] != 0x5F:
            p = end + 1
        elif data[p + 1] == 0xE5:
            p = end + 1
        elif data[p + 1] != 0xA5:
            p += 1
        else:
            if length > 0:
                decode_payload(data[p + 4:end], state)
            out.append((end + 1, {k: list(v) for k, v in state.items()}))
            p = end + 1
    return out


def reference_updates(data, chunk):
    """The records after each `chunk` bytes that changed them, as `sbus --replay` takes them."""
    frames, rows, last, k = reference_frames(data), [], empty_state(), 0
    for end in range(chunk, len(data) + chunk, chunk):
        end = min(end, len(data))
        state = last
        while k < len(frames) and frames[k][0] <= end:
            state = frames[k][1]
            k += 1
        if state != last:
            rows.append({"update": len(rows) + 1, "bytes": end, **state})
            last = state
    return rows


def start_upload(payload_type, ms):
    """The start-upload frame asking for `payload_type` every `ms` milliseconds."""
    return bytes([0xFA, 0xE5, 0x02, 0x00, payload_type, ms, 0x5F])


def upload_frame(payload_type, values):
    """An upload frame of `payload_type` carrying the 16-bit `values`."""
    payload = bytes([payload_type]) + struct.pack("<%dH" % len(values), *values)
    return bytes([0xFA, 0xA5]) + struct.pack("<H", len(payload)) + payload + bytes([0x5F])


def sbus_frame(channels, footer=0):
    scaled = [min(2047, int(v * 1.706)) for v in channels]
    bits = sum(v << (11 * n) for n, v in enumerate(scaled))
    return bytes([0x0F]) + bits.to_bytes(22, "little") + bytes([0, footer])


def hexline(data):
    return " ".join("%02X" % b for b in data)


# --- processes ---------------------------------------------------------------------------------

def orvex(*args, timeout=WAIT, **kwargs):
    return subprocess.run([ORVEX, *args], capture_output=True, text=True, timeout=timeout, **kwargs)


class LineReader:
    """Lines from a pipe, each wait bounded."""

    def __init__(self, stream):
        self.fd, self.buffer, self.lines = stream.fileno(), b"", []

    def readline(self, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while b"\n" not in self.buffer:
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([self.fd], [], [], left)[0]:
                raise AssertionError("no line within %.0f s; got %r" % (timeout, self.buffer))
            chunk = os.read(self.fd, 4096)
            if not chunk:
                raise AssertionError("stream ended; got %r" % self.buffer)
            self.buffer += chunk
        line, self.buffer = self.buffer.split(b"\n", 1)
        self.lines.append(line.decode())
        return self.lines[-1]

    def wait_for(self, text, timeout=WAIT):
        deadline = time.monotonic() + timeout
        while True:
            line = self.readline(max(0.0, deadline - time.monotonic()))
            if text in line:
                return line


class Simulator:
    """`orvex simulate` in its own process; .path is its pseudo-terminal."""

    def __enter__(self):
        self.process = subprocess.Popen([ORVEX, "simulate"], stdout=subprocess.PIPE,
                                        stderr=subprocess.PIPE)
        self.out = LineReader(self.process.stdout)
        self.path = self.out.readline()
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(timeout=WAIT)
        finally:
            if self.process.poll() is None:
                self.process.kill()
            self.process.stdout.close()
            self.process.stderr.close()


class Fifo:
    """A FIFO with a writer that stays open until the block ends: an input without an end."""

    def __enter__(self):
        self.tmp = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.tmp.name, "fifo")
        os.mkfifo(self.path)
        self.writer = os.open(self.path, os.O_RDWR)
        return self

    def __exit__(self, *exc):
        os.close(self.writer)
        self.tmp.cleanup()


def start(args, **kwargs):
    """The tool started with `args`; its output and errors are piped unless given otherwise."""
    kwargs.setdefault("stdout", subprocess.PIPE)
    kwargs.setdefault("stderr", subprocess.PIPE)
    return subprocess.Popen([ORVEX, *args], **kwargs)


def start_monitor(path, *args):
    return start(["monitor", path, *args])


def finish(process):
    """(exit status, output, errors) once `process` ends within WAIT seconds; a stream that was
    not piped reads as empty."""
    try:
        out, err = process.communicate(timeout=WAIT)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        raise
    return (process.returncode, out.decode() if out is not None else "",
            err.decode() if err is not None else "")


def csv_rows(text):
    rows = []
    for row in csv.DictReader(io.StringIO(text)):
        values = {k: int(v) for k, v in row.items()}
        rows.append({"update": values["update"], "bytes": values["bytes"],
                     "monitor": [values[f] for f in MONITOR_FIELDS],
                     "sbus1": [values["sbus1_%d" % n] for n in range(16)],
                     "sbus2": [values["sbus2_%d" % n] for n in range(16)]})
    return rows


def jsonl_rows(text):
    rows = []
    for line in text.splitlines():
        obj = json.loads(line)
        rows.append({"update": obj["update"], "bytes": obj["bytes"],
                     "monitor": [obj[f] for f in MONITOR_FIELDS],
                     "sbus1": obj["sbus1"], "sbus2": obj["sbus2"]})
    return rows


def read_for(fd, seconds):
    """Everything that arrives on `fd` within `seconds`, or until the other side closes."""
    got, deadline = b"", time.monotonic() + seconds
    while time.monotonic() < deadline:
        if select.select([fd], [], [], max(0.0, deadline - time.monotonic()))[0]:
            try:
                data = os.read(fd, 4096)
            except OSError:  # the other side closed
                break
            if not data:
                break
            got += data
    return got


def read_until(fd, wanted, timeout=WAIT):
    """What arrives on `fd` until it holds `wanted`; fails after `timeout` seconds."""
    got, deadline = b"", time.monotonic() + timeout
    while wanted not in got:
        left = deadline - time.monotonic()
        if left <= 0 or not select.select([fd], [], [], left)[0]:
            raise AssertionError("no %r within %.0f s; got %r" % (wanted, timeout, got))
        got += os.read(fd, 4096)
    return got


def bytes_arriving(path, after=0.1, window=0.4):
    """Bytes that reach `path` during `window` seconds, `after` seconds from now (stale ones
    flushed first)."""
    fd = os.open(path, os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
    try:
        tty.setraw(fd)
        termios.tcflush(fd, termios.TCIFLUSH)
        got, start = 0, time.monotonic()
        while time.monotonic() - start < after + window:
            if select.select([fd], [], [], 0.05)[0]:
                data = os.read(fd, 4096)
                if time.monotonic() - start >= after:
                    got += len(data)
        return got
    finally:
        os.close(fd)


def main():
    """Runs the calling test module: `sys.argv[1]` is the tool, the rest goes to unittest."""
    global ORVEX
    ORVEX = sys.argv.pop(1)
    unittest.main(module="__main__", verbosity=2)
