#!/usr/bin/env python3
"""End-to-end tests of the orvex subcommands' main paths: monitor against the simulator, replay,
SBUS frames, HID reports, the demo and the command line.

Usage: test_subcommands.py PATH_TO_ORVEX [Class.test_name ...]
"""
import json
import os
import select
import signal
import struct
import subprocess
import tempfile
import termios
import time
import unittest

import orvex_support
from orvex_support import (DATA, MONITOR_FIELDS, WAIT, LineReader, Simulator, bytes_arriving,
                           csv_rows, finish, hexline, jsonl_rows, orvex, read_for,
                           reference_frames, reference_updates, sbus_frame, start_monitor)


class MonitorAgainstSimulator(unittest.TestCase):
    """The simulator and the monitor in separate processes over a real pseudo-terminal."""

    def stream(self, payload_type, fmt):
        with Simulator() as sim, tempfile.TemporaryDirectory() as tmp:
            capture = os.path.join(tmp, "capture.bin")
            monitor = start_monitor(sim.path, "--type", str(payload_type), "--ms", "10",
                                    "--frames", "12", "--format", fmt, "--record", capture)
            status, out, err = finish(monitor)
            self.assertEqual(status, 0, err)
            # A clean start: stop-upload first, in case an earlier host left it streaming.
            self.assertIn("stop-upload: not streaming", sim.out.readline())
            self.assertIn("start-upload: type %d every 10 ms" % payload_type, sim.out.readline())
            self.assertIn("stop-upload: stopped after", sim.out.readline())
            self.assertEqual(bytes_arriving(sim.path), 0, "upload frames after stop-upload")
            with open(capture, "rb") as f:
                recorded = f.read()
        rows = csv_rows(out) if fmt == "csv" else jsonl_rows(out)
        self.assertEqual(len(rows), 12)
        self.assertEqual(rows[-1]["bytes"], len(recorded))
        # What the tool showed is what the bytes on the line decode to.
        frames = reference_frames(recorded)
        self.assertEqual({k: rows[-1][k] for k in ("monitor", "sbus1", "sbus2")}, frames[-1][1])
        return rows

    def assert_lively(self, rows, group):
        first, last = rows[0][group], rows[-1][group]
        self.assertNotEqual(first, last, "%s did not move" % group)
        for row in rows:
            self.assertTrue(all(0 <= v <= 1200 for v in row[group][:8]), row[group])

    def test_type0_monitor_values(self):
        rows = self.stream(0, "csv")
        self.assert_lively(rows, "monitor")
        self.assertTrue(all(r["sbus1"] == [0] * 16 and r["sbus2"] == [0] * 16 for r in rows))
        self.assertTrue(all(r["monitor"][8] in (0, 1, 2) and r["monitor"][14] < 16 for r in rows))

    def test_type1_channels(self):
        rows = self.stream(1, "csv")
        self.assert_lively(rows, "sbus1")
        self.assertTrue(all(r["monitor"] == [0] * 15 for r in rows))
        self.assertTrue(all(max(r["sbus1"] + r["sbus2"]) <= 1200 for r in rows))

    def test_type2_both_as_json_lines(self):
        rows = self.stream(2, "jsonl")
        self.assert_lively(rows, "monitor")
        self.assert_lively(rows, "sbus1")

    def test_ends_cleanly_on_signals_and_duration(self):
        with Simulator() as sim:
            for how in (signal.SIGINT, signal.SIGTERM, "duration"):
                with self.subTest(how=how):
                    args = ["--duration", "0.5"] if how == "duration" else []
                    monitor = start_monitor(sim.path, "--format", "csv", *args)
                    if how != "duration":
                        LineReader(monitor.stdout).readline()  # the header: it is running
                        LineReader(monitor.stdout).readline()  # a first record
                        monitor.send_signal(how)
                    status, _, err = finish(monitor)
                    self.assertEqual(status, 0, err)
                    self.assertIn("stop-upload sent", err)
                    sim.out.wait_for("start-upload")
                    sim.out.wait_for("stop-upload: stopped after")

    def test_device_disappearing_mid_stream(self):
        with Simulator() as sim:
            monitor = start_monitor(sim.path, "--format", "csv")
            LineReader(monitor.stdout).readline()
            sim.process.kill()
            status, _, err = finish(monitor)
        self.assertEqual(status, 1)
        self.assertIn("device disconnected", err)
        self.assertIn("stop-upload", err)

    def test_busy_device(self):
        with Simulator() as sim:
            first = start_monitor(sim.path, "--format", "csv")
            LineReader(first.stdout).readline()
            second = orvex("monitor", sim.path, "--frames", "1")
            first.send_signal(signal.SIGINT)
            status, _, err = finish(first)
        self.assertEqual(second.returncode, 1)
        self.assertIn("device is busy", second.stderr)
        self.assertEqual(status, 0, err)


class Replay(unittest.TestCase):
    capture = os.path.join(DATA, "capture.bin")

    def test_committed_capture_gives_committed_output(self):
        result = orvex("replay", self.capture, "--format", "csv")
        self.assertEqual(result.returncode, 0, result.stderr)
        with open(os.path.join(DATA, "capture.csv")) as f:
            self.assertEqual(result.stdout, f.read())


class Sbus(unittest.TestCase):
    def frames(self, *args):
        result = orvex("sbus", *args)
        self.assertEqual(result.returncode, 0, result.stderr)
        return result.stdout.splitlines()

    def test_known_frames(self):
        zero = "0F " + "00 " * 22 + "00 00"
        full = "0F " + "FF " * 22 + "00 00"
        mixed = list(range(0, 1600, 100))  # 0 to 1500: the top four saturate at 2047
        cases = [("0", [zero]), ("1200", [full]), ("5000", [full]),
                 (",".join(map(str, mixed)), [hexline(sbus_frame(mixed))]),
                 ("600,0", [hexline(sbus_frame([600] + [0] * 15))])]
        for channels, expected in cases:
            with self.subTest(channels=channels):
                self.assertEqual(self.frames("--channels", channels), expected)

    def test_cycling_footer(self):
        lines = self.frames("--channels", "300", "--sbus2", "--count", "6")
        self.assertEqual([line[-2:] for line in lines], ["04", "14", "24", "34", "04", "14"])
        self.assertEqual({line[:-3] for line in lines}, {hexline(sbus_frame([300] * 16))[:-3]})

    def test_frames_from_a_capture(self):
        with open(os.path.join(DATA, "capture.bin"), "rb") as f:
            expected = [hexline(sbus_frame(r["sbus1"])) for r in reference_updates(f.read(), 255)]
        self.assertEqual(self.frames("--replay", os.path.join(DATA, "capture.bin")), expected)

    def test_frames_to_a_serial_device(self):
        master, slave = os.openpty()
        try:
            path = os.ttyname(slave)
            before = termios.tcgetattr(slave)
            start = time.monotonic()
            sbus = orvex_support.start(["sbus", "--channels", "0,1200", "--device", path,
                                        "--count", "30"])
            data = b""
            while len(data) < 25 and select.select([master], [], [], WAIT)[0]:
                data += os.read(master, 4096)
            # 8 data bits and 2 stop bits while it runs; a pseudo-terminal drops the parity bit,
            # with a warning.
            cflag = termios.tcgetattr(slave)[2]
            while len(data) < 750 and select.select([master], [], [], WAIT)[0]:
                data += os.read(master, 4096)
            status, _, err = finish(sbus)
            elapsed = time.monotonic() - start
            self.assertEqual(status, 0, err)
            self.assertEqual(data, sbus_frame([0] + [1200] * 15) * 30)
            self.assertGreaterEqual(elapsed, 29 * 0.014)  # paced, one frame per 14 ms
            self.assertEqual(cflag & (termios.CSIZE | termios.PARODD | termios.CSTOPB),
                             termios.CS8 | termios.CSTOPB)
            if not cflag & termios.PARENB:
                self.assertIn("does not keep the character format 8E2", err)
            self.assertEqual(termios.tcgetattr(slave), before, "the line's settings not restored")
        finally:
            os.close(master)
            os.close(slave)


class SbusFromTransmitter(unittest.TestCase):
    def test_live_channels_become_frames(self):
        for payload_type in ("1", "2"):
            with self.subTest(type=payload_type), Simulator() as sim:
                result = orvex("sbus", "--serial", sim.path, "--type", payload_type, "--ms", "10",
                               "--count", "5", "--sbus2")
                self.assertEqual(result.returncode, 0, result.stderr)
                frames = [bytes.fromhex(line) for line in result.stdout.splitlines()]
                self.assertEqual(len(frames), 5)
                self.assertEqual([f[24] for f in frames], [0x04, 0x14, 0x24, 0x34, 0x04])
                self.assertTrue(all(len(f) == 25 and f[0] == 0x0F and f[23] == 0 for f in frames))
                self.assertEqual(len(set(f[1:23] for f in frames)), 5, "channels did not move")
                sim.out.wait_for("start-upload: type %s every 10 ms" % payload_type)
                sim.out.wait_for("stop-upload: stopped after")


class Hid(unittest.TestCase):
    game = orvex_support.GAME_REPORT.hex(" ").upper()

    def run_hid(self, content, *args, binary=False):
        with tempfile.NamedTemporaryFile("wb" if binary else "w") as f:
            f.write(content)
            f.flush()
            return orvex("hid", f.name, "--format", "jsonl", *args)

    def test_game_controller_reports(self):
        text = "# two good reports around one that is a byte short\n%s\n%s\n%s\n" % (
            self.game, self.game[:-3], "FF" * 19)
        result = self.run_hid(text, "--mode", "game")
        self.assertEqual(result.returncode, 1)
        self.assertIn("report 2: 18 bytes, a game-controller report has 19", result.stderr)
        rows = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual(len(rows), 2)
        first = {k: rows[0][k] for k in ("x_axis", "y_axis", "z_axis", "x_rotation", "y_rotation",
                                         "z_rotation", "slider", "dial", "hat", "buttons0", "buttons1")}
        self.assertEqual(first, {"x_axis": 0x1234, "y_axis": 0x5678, "z_axis": 0x9ABC,
                                 "x_rotation": 0x321, "y_rotation": 0x654, "z_rotation": 0x987,
                                 "slider": 0xCBA, "dial": 0xFED, "hat": 5, "buttons0": 0x8001,
                                 "buttons1": 0x7F})
        self.assertEqual((rows[1]["hat"], rows[1]["dial"], rows[1]["buttons1"]), (15, 4095, 0xFF))

    def test_compatible_reports(self):
        values = list(range(1000, 1015))
        good = bytes([0xFA, 1, 2, 3]) + struct.pack("<15H", *values) + b"\x00"
        bad_first = b"\xF9" + good[1:]
        result = self.run_hid("%s\n%s\n" % (good.hex(), bad_first.hex()), "--mode", "compatible")
        self.assertEqual(result.returncode, 1)
        self.assertIn("report 2: first byte 0xF9", result.stderr)
        rows = [json.loads(line) for line in result.stdout.splitlines()]
        self.assertEqual([[r[f] for f in MONITOR_FIELDS] for r in rows], [values])

    def test_binary_file_of_reports(self):
        report = bytes.fromhex(self.game)
        result = self.run_hid(report * 2 + report[:5], "--mode", "game", "--raw", binary=True)
        self.assertEqual(result.returncode, 1)
        self.assertEqual(len(result.stdout.splitlines()), 2)
        self.assertIn("report 3: 5 bytes", result.stderr)
        clean = self.run_hid(report * 3, "--mode", "game", "--raw", binary=True)
        self.assertEqual((clean.returncode, len(clean.stdout.splitlines())), (0, 3))


    def test_reports_from_a_stream_device(self):
        """A device that delivers one report per read (--input reads), fed report by report."""
        with tempfile.TemporaryDirectory() as tmp:
            fifo = os.path.join(tmp, "hidraw")
            os.mkfifo(fifo)
            writer = os.open(fifo, os.O_RDWR)  # a writer from the start: no early end of input
            process = subprocess.Popen([orvex_support.ORVEX, "hid", fifo, "--mode", "game", "--input", "reads",
                                        "--format", "csv"],
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE)
            out, err = LineReader(process.stdout), LineReader(process.stderr)
            try:
                # Each write waits for the answer to the one before: a FIFO, unlike hidraw,
                # would join two reports into one read.
                os.write(writer, bytes.fromhex(self.game))
                self.assertTrue(out.readline().startswith("update,bytes,x_axis"))
                self.assertTrue(out.readline().startswith("1,19,4660,22136,39612,801,"))
                os.write(writer, bytes(20))
                self.assertIn("report 2: 20 bytes, a game-controller report has 19", err.readline())
                os.write(writer, bytes.fromhex(self.game))
                self.assertTrue(out.readline().startswith("2,"))
            finally:
                os.close(writer)  # end of input
            status, _, summary = finish(process)
        self.assertEqual(status, 1)
        self.assertIn("2 reports decoded, 1 not decoded", summary)


class Demo(unittest.TestCase):
    def test_demo_without_a_terminal(self):
        for payload_type in ("2", "1", "0"):
            with self.subTest(type=payload_type):
                result = orvex("demo", "--duration", "1", "--type", payload_type)
                self.assertEqual(result.returncode, 0, result.stderr)
                out = result.stdout
                self.assertIn("transmitter: start-upload: type %s every 20 ms" % payload_type, out)
                self.assertIn("transmitter: stop-upload: stopped after", out)
                self.assertIn("transmitter stopped", out.splitlines()[-1])
                frames = [l.split("SBUS", 1)[1].split() for l in out.splitlines() if " SBUS " in l]
                self.assertGreaterEqual(len(frames), 2)
                self.assertTrue(all(len(f) == 25 and f[0] == "0F" for f in frames))

    def test_demo_on_a_terminal(self):
        import pty
        pid, fd = pty.fork()
        if pid == 0:
            os.execv(orvex_support.ORVEX, [orvex_support.ORVEX, "demo", "--duration", "0.5"])
        out = read_for(fd, WAIT)  # until the child is gone
        _, status = os.waitpid(pid, 0)
        os.close(fd)
        self.assertEqual(os.waitstatus_to_exitcode(status), 0)
        table = out.split(b"\x1b[H")[-1]  # the last redraw of the table
        for text in (b"monitor", b"sbus1", b"sbus2", b"SBUS frame", b"\x1b[?25h", b"transmitter stopped"):
            self.assertIn(text, table)


class CommandLine(unittest.TestCase):
    def test_help_on_every_subcommand(self):
        for command in ([], ["simulate"], ["monitor"], ["replay"], ["sbus"], ["hid"], ["demo"]):
            with self.subTest(command=command):
                result = orvex(*command, "--help")
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn("Usage", result.stdout)

    def test_usage_errors(self):
        cases = [[], ["transmit"], ["monitor"], ["monitor", "/dev/null", "--type", "256"],
                 ["monitor", "/dev/null", "--ms", "-1"], ["monitor", "/dev/null", "--baud", "0"],
                 ["monitor", "/dev/null", "--format", "xml"], ["replay"], ["replay", "x", "--chunk", "0"],
                 ["replay", "x", "--chunk", "256"], ["sbus"], ["sbus", "--channels", "1", "--replay", "x"],
                 ["sbus", "--channels", ",".join(["1"] * 17)], ["sbus", "--channels", "abc"],
                 ["hid", "x"], ["hid", "x", "--mode", "mouse"], ["demo", "--duration", "0"],
                 ["demo", "--type", "3"], ["simulate", "--no-such-option"]]
        for args in cases:
            with self.subTest(args=args):
                result = orvex(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertTrue(result.stderr.strip())

    def test_runtime_errors(self):
        with tempfile.TemporaryDirectory() as tmp:
            plain = os.path.join(tmp, "plain")
            with open(plain, "w") as f:
                f.write("not a terminal\n")
            missing = os.path.join(tmp, "missing")
            cases = [(["monitor", missing], "no such device"),
                     (["monitor", "/dev/null"], "not a terminal"),
                     (["monitor", plain], "not a terminal"),
                     (["replay", missing], "cannot open"),
                     (["replay", tmp], "directory"),
                     (["sbus", "--replay", missing], "cannot open"),
                     (["sbus", "--channels", "1", "--device", missing], "no such device"),
                     (["sbus", "--channels", "1", "--device", plain], "not a terminal"),
                     (["hid", missing, "--mode", "game"], "no such device"),
                     (["hid", plain, "--mode", "game"], "not a hex digit")]
            for args, message in cases:
                with self.subTest(args=args):
                    result = orvex(*args)
                    self.assertEqual(result.returncode, 1, result.stderr)
                    self.assertIn(message, result.stderr)

    def test_record_file_that_cannot_be_created(self):
        with Simulator() as sim:
            result = orvex("monitor", sim.path, "--record", "/nonexistent/dir/capture.bin")
        self.assertEqual(result.returncode, 1)
        self.assertIn("cannot create", result.stderr)


if __name__ == "__main__":
    orvex_support.main()
