#!/usr/bin/env python3
"""End-to-end tests of how orvex reads captures and report files: streams of any size and kind
(files, pipes, FIFOs that stay open, standard input), the rows of a live run and of its replay,
the layouts of HID reports, repeated errors and empty inputs.

Usage: test_files_formats.py PATH_TO_ORVEX [Class.test_name ...]
"""
import os
import subprocess
import tempfile
import time
import unittest

import orvex_support
from orvex_support import DATA, WAIT, LineReader, csv_rows, finish, orvex, read_until, start

GAME = orvex_support.GAME_REPORT


def monitor_frame(base):
    return orvex_support.upload_frame(0, [base + k for k in range(15)])


class LiveAndReplayedRows(unittest.TestCase):
    def test_replay_prints_the_rows_of_the_live_run(self):
        """Frames that share a read are each a row, --frames counts them, and the recording
        replays to the same rows, also when the run stopped in the middle of a read."""
        master, slave = os.openpty()
        try:
            with tempfile.TemporaryDirectory() as tmp:
                capture = os.path.join(tmp, "capture.bin")
                monitor = start(["monitor", os.ttyname(slave), "--type", "0", "--frames", "4",
                                 "--duration", "3", "--format", "csv", "--record", capture])
                read_until(master, orvex_support.start_upload(0, 20))
                # One write, one read: a repeated frame (no row) and a frame behind the fourth row.
                os.write(master, b"".join(monitor_frame(v) for v in (100, 200, 200, 300, 400, 500)))
                status, live, err = finish(monitor)
                self.assertEqual(status, 0, err)
                replay = orvex("replay", capture, "--format", "csv")
        finally:
            os.close(master)
            os.close(slave)
        rows = csv_rows(live)
        self.assertEqual([(r["update"], r["bytes"], r["monitor"][0]) for r in rows],
                         [(1, 36, 100), (2, 72, 200), (3, 144, 300), (4, 180, 400)])
        self.assertEqual(replay.returncode, 0, replay.stderr)
        self.assertEqual(replay.stdout, live)

    def test_committed_capture_rows_match_the_reference_decoder(self):
        with open(os.path.join(DATA, "capture.bin"), "rb") as f:
            data = f.read()
        expected, last = [], orvex_support.empty_state()
        for offset, state in orvex_support.reference_frames(data):
            if state != last:
                expected.append({"update": len(expected) + 1, "bytes": offset, **state})
                last = state
        result = orvex("replay", os.path.join(DATA, "capture.bin"), "--format", "jsonl")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(orvex_support.jsonl_rows(result.stdout), expected)

    def test_replay_of_one_payload_type(self):
        """--type keeps the rows of that type only, and a frame of another type leaves no value
        behind in the rows after it."""
        data = (monitor_frame(100) + orvex_support.upload_frame(2, [700] * 47) + monitor_frame(200)
                + orvex_support.upload_frame(1, [50] * 32) + monitor_frame(300))
        with tempfile.NamedTemporaryFile() as capture:
            capture.write(data)
            capture.flush()
            cases = {"0": [100, 200, 300], "2": [700], "": [100, 700, 200, 200, 300]}
            for payload_type, firsts in cases.items():
                with self.subTest(type=payload_type or "any"):
                    args = ["--type", payload_type] if payload_type else []
                    result = orvex("replay", capture.name, "--format", "csv", *args)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    rows = csv_rows(result.stdout)
                    self.assertEqual([r["monitor"][0] for r in rows], firsts)
                    if payload_type == "0":
                        self.assertTrue(all(r["sbus1"] == [0] * 16 for r in rows))


class StreamedInputs(unittest.TestCase):
    capture = os.path.join(DATA, "capture.bin")

    def expected_csv(self):
        with open(os.path.join(DATA, "capture.csv")) as f:
            return f.read()

    def test_replay_of_a_fifo_shows_rows_before_the_end(self):
        with open(self.capture, "rb") as f:
            data = f.read()
        with orvex_support.Fifo() as fifo:
            process = start(["replay", fifo.path, "--format", "csv"])
            os.write(fifo.writer, data)
            out = LineReader(process.stdout)
            lines = [out.readline() for _ in self.expected_csv().splitlines()]
            self.assertEqual(process.poll(), None, "ended before its input did")
        status, rest, err = finish(process)
        self.assertEqual((status, rest), (0, ""), err)
        self.assertEqual("\n".join(lines) + "\n", self.expected_csv())

    def test_standard_input(self):
        with open(self.capture, "rb") as f:
            data = f.read()
        for args, expected in ((["replay", "-", "--format", "csv"], self.expected_csv()),
                               (["sbus", "--replay", "-"], orvex("sbus", "--replay", self.capture).stdout)):
            with self.subTest(args=args):
                result = subprocess.run([orvex_support.ORVEX, *args], input=data, capture_output=True,
                                        timeout=WAIT)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertEqual(result.stdout.decode(), expected)

    def test_hid_count_ends_an_endless_input(self):
        with orvex_support.Fifo() as fifo:
            os.write(fifo.writer, (GAME.hex() + "\n").encode() * 2)
            result = orvex("hid", fifo.path, "--mode", "game", "--count", "1", "--format", "csv")
        self.assertEqual(result.returncode, 0, result.stderr)
        self.assertEqual(len(result.stdout.splitlines()), 2)  # the header and one report

    def test_errors_name_the_input_and_the_reason(self):
        with tempfile.TemporaryDirectory() as tmp:
            cases = [(["replay", "/proc/self/mem"], "cannot read /proc/self/mem: Input/output error"),
                     (["hid", tmp, "--mode", "game"], "cannot read %s: it is a directory" % tmp),
                     (["hid", "/proc/self/mem", "--mode", "game"], "Input/output error")]
            for args, message in cases:
                with self.subTest(args=args):
                    result = orvex(*args)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(message, result.stderr)


class HidLayouts(unittest.TestCase):
    hex_text = "# three reports\n%s\n%s  # a comment\n%s\n" % (GAME.hex(), GAME.hex(" "), GAME.hex().upper())

    def decoded(self, result):
        self.assertEqual(result.returncode, 0, result.stderr.decode())
        return [line.split(b",")[2:] for line in result.stdout.splitlines()[1:]]

    def test_layout_comes_from_the_content(self):
        """Binary or hex, from a file, a FIFO written in one go or standard input: three reports."""
        expected = [[b"4660", b"22136", b"39612", b"801", b"1620", b"2439", b"3258", b"4077",
                     b"5", b"32769", b"127"]] * 3
        for data in (GAME * 3, self.hex_text.encode()):
            with self.subTest(source="file", binary=data == GAME * 3), \
                    tempfile.NamedTemporaryFile() as f:
                f.write(data)
                f.flush()
                result = subprocess.run([orvex_support.ORVEX, "hid", f.name, "--mode", "game",
                                         "--format", "csv"], capture_output=True, timeout=WAIT)
                self.assertEqual(self.decoded(result), expected)
            with self.subTest(source="stdin", binary=data == GAME * 3):
                result = subprocess.run([orvex_support.ORVEX, "hid", "-", "--mode", "game", "--format",
                                         "csv"], input=data, capture_output=True, timeout=WAIT)
                self.assertEqual(self.decoded(result), expected)
            with self.subTest(source="fifo", binary=data == GAME * 3), orvex_support.Fifo() as fifo:
                process = start(["hid", fifo.path, "--mode", "game", "--format", "csv"])
                os.write(fifo.writer, data)
                out = LineReader(process.stdout)
                lines = [out.readline().encode() for _ in range(4)]
                process.terminate()
                status, _, err = finish(process)
                self.assertEqual(status, 0, err)
                self.assertEqual([line.split(b",")[2:] for line in lines[1:]], expected)

    def test_layout_from_the_option(self):
        text = (GAME.hex() + "\n").encode()
        cases = [(["--input", "raw"], text, 1, "report 3: %d bytes" % (len(text) - 38)),
                 (["--input", "hex"], GAME, 1, "byte 0x12 is not a hex digit"),
                 (["--input", "reads"], GAME * 2, 1, "report 1: 38 bytes")]
        for option, data, status, message in cases:
            with self.subTest(option=option):
                result = subprocess.run([orvex_support.ORVEX, "hid", "-", "--mode", "game", *option],
                                        input=data, capture_output=True, timeout=WAIT)
                self.assertEqual(result.returncode, status, result.stderr)
                self.assertIn(message, result.stderr.decode())

    def test_repeated_errors_are_summarised(self):
        result = orvex("hid", "/dev/zero", "--mode", "game", "--format", "csv", "--duration", "1.5")
        self.assertEqual(result.returncode, 1)
        lines = result.stderr.splitlines()
        self.assertEqual(lines[:10], ["orvex: report %d: 256 bytes, a game-controller report has 19; "
                                      "not decoded" % n for n in range(1, 11)])
        self.assertLessEqual(len(lines), 10 + 3, lines[10:])  # a line a second, then the totals
        self.assertRegex(lines[10], r"^orvex: reports 11 to \d+: \d+ more not decoded, the last with "
                                    r"256 bytes")
        self.assertRegex(lines[-1], r"^orvex: 0 reports decoded, \d+ not decoded$")


class EmptyInputs(unittest.TestCase):
    def test_csv_has_its_header_and_json_lines_nothing(self):
        with tempfile.NamedTemporaryFile() as empty:
            cases = [(["replay", empty.name], "update,bytes,t1,"),
                     (["replay", empty.name, "--format", "jsonl"], ""),
                     (["hid", empty.name, "--mode", "game", "--format", "csv"], "update,bytes,x_axis,"),
                     (["hid", empty.name, "--mode", "compatible", "--format", "csv"], "update,bytes,t1,")]
            for args, header in cases:
                with self.subTest(args=args):
                    result = orvex(*args)
                    self.assertEqual(result.returncode, 0, result.stderr)
                    self.assertEqual(len(result.stdout.splitlines()), 1 if header else 0)
                    self.assertTrue(result.stdout.startswith(header))


if __name__ == "__main__":
    orvex_support.main()
