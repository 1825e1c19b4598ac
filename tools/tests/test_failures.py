#!/usr/bin/env python3
"""End-to-end tests of how orvex ends when something goes wrong: write errors on standard output
and on the recording, closed standard descriptors, hang-up and Ctrl-C, bad numbers on the command
line and the messages that name the problem.

Usage: test_failures.py PATH_TO_ORVEX [Class.test_name ...]
"""
import os
import pty
import resource
import select
import signal
import subprocess
import tempfile
import termios
import time
import unittest

import orvex_support
from orvex_support import (DATA, STOP, WAIT, LineReader, Simulator, orvex, read_for, read_until,
                           start)

CAPTURE = os.path.join(DATA, "capture.bin")
with open(CAPTURE, "rb") as capture_file:
    CAPTURE_BYTES = capture_file.read()
GAME_HEX = orvex_support.GAME_REPORT.hex(" ").upper() + "\n"
START_TYPE0 = orvex_support.start_upload(0, 20)


def upload_type0(base):
    return orvex_support.upload_frame(0, range(base, base + 15))


def finish(process):
    """(exit status, standard error) once `process` ends within WAIT seconds."""
    status, _, err = orvex_support.finish(process)
    return status, err


def assert_fails_on_a_full_disk(test, args):
    """orvex ARGS with its standard output on /dev/full: status 1, and the reason said."""
    with open("/dev/full", "w") as full:
        result = subprocess.run([orvex_support.ORVEX, *args], stdout=full,
                                stderr=subprocess.PIPE, text=True, timeout=WAIT)
    test.assertEqual(result.returncode, 1, result.stderr)
    test.assertIn("cannot write to standard output: No space left on device", result.stderr)


class WriteErrors(unittest.TestCase):
    def test_a_full_output_fails_and_names_the_error(self):
        with tempfile.NamedTemporaryFile("w") as hid:
            hid.write(GAME_HEX * 3)
            hid.flush()
            cases = [["replay", CAPTURE, "--format", "csv"],
                     ["replay", CAPTURE, "--format", "table"],
                     ["hid", hid.name, "--mode", "game", "--format", "csv"],
                     ["hid", hid.name, "--mode", "game", "--format", "jsonl"],
                     ["sbus", "--channels", "1,2,3", "--count", "3"],
                     ["simulate", "--duration", "5"]]
            for args in cases:
                with self.subTest(args=args):
                    assert_fails_on_a_full_disk(self, args)

    def test_monitor_sends_stop_upload_when_its_output_fails(self):
        """A full disk for the rows or for --record, and a terminal that goes away under the
        table: status 1 with the reason, and the transmitter is told to stop."""
        with Simulator() as sim:
            for case in ("stdout", "record", "terminal"):
                with self.subTest(case=case):
                    args = ["monitor", sim.path, "--format", "table" if case == "terminal" else "csv"]
                    if case == "record":
                        args += ["--record", "/dev/full"]
                    master, slave = os.openpty()
                    with open("/dev/full", "w") as full:
                        out = {"stdout": full, "record": subprocess.DEVNULL, "terminal": slave}[case]
                        # A session of its own: the terminal cannot be its controlling one, so
                        # its going away is a write error and not a hang-up.
                        monitor = start(args, stdout=out, stdin=subprocess.DEVNULL,
                                        start_new_session=True)
                    os.close(slave)
                    sim.out.wait_for("start-upload")
                    if case == "terminal":
                        read_for(master, 0.3)  # the table is drawn; then the terminal is gone
                    os.close(master)
                    status, err = finish(monitor)
                    self.assertEqual(status, 1, err)
                    reason = "Input/output error" if case == "terminal" else "No space left on device"
                    self.assertIn(reason, err)
                    self.assertIn("stop-upload sent", err)
                    sim.out.wait_for("stop-upload: stopped after")

    def test_a_closed_pipe_ends_the_run_quietly(self):
        with Simulator() as sim:
            monitor = start(["monitor", sim.path, "--format", "csv"])
            LineReader(monitor.stdout).readline()
            monitor.stdout.close()  # the reader is gone, as after `| head -1`
            status, err = finish(monitor)
            self.assertEqual(status, 0, err)
            self.assertNotIn("error", err)
            self.assertIn("stop-upload sent", err)
            sim.out.wait_for("stop-upload: stopped after")


class StandardDescriptors(unittest.TestCase):
    def test_a_closed_descriptor_never_becomes_the_device(self):
        """The transmitter gets the start-upload and stop-upload frames and nothing else: no
        rows, no messages, whichever standard descriptor was closed."""
        for closed, status, message in ((1, 1, "cannot write to standard output: Bad file descriptor"),
                                        (2, 0, None)):
            with self.subTest(closed=closed):
                master, slave = os.openpty()
                try:
                    monitor = start(["monitor", os.ttyname(slave), "--type", "0", "--frames", "3",
                                     "--format", "csv"], stdout=subprocess.DEVNULL,
                                    preexec_fn=lambda fd=closed: os.close(fd))
                    got = b""
                    while len(got) < len(START_TYPE0) and select.select([master], [], [], WAIT)[0]:
                        got += os.read(master, 4096)
                    os.write(master, b"".join(upload_type0(v) for v in (100, 200, 300)))
                    result, err = finish(monitor)
                    got += read_for(master, 0.2)
                finally:
                    os.close(master)
                    os.close(slave)
                self.assertEqual(got, STOP + START_TYPE0 + STOP)
                self.assertEqual(result, status, err)
                if message:
                    self.assertIn(message, err)


class Signals(unittest.TestCase):
    def test_hangup_ends_a_run_like_ctrl_c(self):
        with Simulator() as sim:
            monitor = start(["monitor", sim.path, "--format", "csv"])
            LineReader(monitor.stdout).readline()
            monitor.send_signal(signal.SIGHUP)
            status, err = finish(monitor)
            self.assertEqual(status, 0, err)
            self.assertIn("stop-upload sent", err)
            sim.out.wait_for("stop-upload: stopped after")
        with tempfile.TemporaryDirectory() as tmp:
            link = os.path.join(tmp, "tx")
            simulate = start(["simulate", "--link", link])
            LineReader(simulate.stdout).readline()
            self.assertTrue(os.path.islink(link))
            simulate.send_signal(signal.SIGHUP)
            status, err = finish(simulate)
            self.assertEqual(status, 0, err)
            self.assertFalse(os.path.lexists(link), "the link outlived the simulator")

    def test_demo_ends_cleanly_on_every_stop_signal(self):
        """The transmitter still gets and obeys the stop-upload frame, and the wait for it
        sleeps: a spinning wait would take most of its half second of CPU."""
        for how in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
            with self.subTest(signal=how.name):
                before = resource.getrusage(resource.RUSAGE_CHILDREN)
                demo = start(["demo", "--duration", "20"])
                LineReader(demo.stdout).wait_for(" update ")
                demo.send_signal(how)
                status, out, err = orvex_support.finish(demo)
                after = resource.getrusage(resource.RUSAGE_CHILDREN)
                used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
                self.assertEqual(status, 0, out + err)
                self.assertIn("transmitter stopped", out.splitlines()[-1])
                self.assertLess(used, 0.3, "%.2f s of CPU" % used)

    def test_ctrl_c_ends_the_reading_of_an_endless_input(self):
        for args in (["replay"], ["hid", "--mode", "game", "--input", "hex"]):
            with self.subTest(command=args[0]), orvex_support.Fifo() as fifo:
                os.write(fifo.writer, GAME_HEX.encode() if args[0] == "hid" else CAPTURE_BYTES)
                process = start([args[0], fifo.path, *args[1:], "--format", "csv"])
                out = LineReader(process.stdout)
                out.readline()  # the header
                out.readline()  # a first row: it is reading
                process.send_signal(signal.SIGINT)
                status, err = finish(process)
                self.assertEqual(status, 0, err)


class Numbers(unittest.TestCase):
    def test_bad_durations_and_counts_are_usage_errors(self):
        commands = {"simulate": ["simulate"], "monitor": ["monitor", "/dev/null"],
                    "sbus": ["sbus", "--channels", "1"], "hid": ["hid", "x", "--mode", "game"],
                    "demo": ["demo"]}
        cases = [(command + ["--duration", value], "--duration")
                 for command in commands.values() for value in ("nan", "inf", "-inf", "-1", "1e400")]
        cases += [(commands["monitor"] + ["--frames", value], "--frames")
                  for value in ("-1", "18446744073709551616", "1.5", "")]
        cases += [(commands["sbus"] + ["--count", "-1"], "--count"),
                  (commands["hid"] + ["--count", "-1"], "--count")]
        for args, option in cases:
            with self.subTest(args=args):
                result = orvex(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(option, result.stderr)
                self.assertLess(len(result.stderr), 200, "a message a person can read")
        with tempfile.NamedTemporaryFile() as empty:
            biggest = orvex("hid", empty.name, "--mode", "game", "--count", "18446744073709551615")
            self.assertEqual(biggest.returncode, 0, biggest.stderr)

    def test_a_very_long_duration_runs(self):
        master, slave = os.openpty()
        try:
            with Simulator() as sim, orvex_support.Fifo() as fifo:
                commands = [["simulate"], ["monitor", sim.path, "--format", "csv"],
                            ["sbus", "--channels", "600", "--device", os.ttyname(slave)],
                            ["hid", fifo.path, "--mode", "game", "--format", "csv"]]
                for command in commands:
                    for duration in ("1e10", "1e300"):
                        with self.subTest(command=command[0], duration=duration):
                            process = start(command + ["--duration", duration])
                            time.sleep(0.5)
                            self.assertIsNone(process.poll(), "ended at once")
                            process.send_signal(signal.SIGINT)
                            status, err = finish(process)
                            self.assertEqual(status, 0, err)
                read_for(master, 0.1)
        finally:
            os.close(master)
            os.close(slave)


class Messages(unittest.TestCase):
    def test_errors_say_what_is_wrong(self):
        with tempfile.TemporaryDirectory() as tmp:
            plain = os.path.join(tmp, "plain")
            open(plain, "w").close()
            null_link = os.path.join(tmp, "null")
            os.symlink("/dev/null", null_link)
            cases = [(["frobnicate"], 2, "unknown subcommand 'frobnicate'"),
                     (["sbus", "--channels", "1", "--device", plain], 1, "not a terminal: " + plain),
                     (["sbus", "--serial", plain, "--device", plain], 2, "name the same device"),
                     (["sbus", "--serial", "/dev/null", "--device", null_link], 2, "name the same device"),
                     (["sbus", "--channels", "1,,2"], 2, "--channels: an empty value in '1,,2'"),
                     (["sbus", "--channels", "1,"], 2, "--channels: an empty value"),
                     (["sbus", "--channels", "1", "--fast"], 2, "--fast requires --device"),
                     (["sbus", "--channels", "1", "--chunk", "10"], 2, "--chunk requires --replay"),
                     (["sbus", "--replay", CAPTURE, "--baud", "9600"], 2, "--baud requires --serial"),
                     (["sbus", "--channels", "1", "--type", "0"], 2, "--type requires --serial"),
                     (["sbus", "--channels", "1", "--ms", "10"], 2, "--ms requires --serial")]
            for args, status, message in cases:
                with self.subTest(args=args):
                    result = orvex(*args)
                    self.assertEqual(result.returncode, status, result.stderr)
                    self.assertIn(message, result.stderr)
                    self.assertNotIn("orvex replay", result.stderr)
                    self.assertNotIn("another orvex", result.stderr)


class TerminalSettings(unittest.TestCase):
    def test_the_device_gets_its_settings_back_on_every_way_out(self):
        """A device in the default cooked mode at 9600 baud is raw at 115200 while monitor runs
        and as before after it ends: at --duration, at SIGTERM, SIGHUP, and after a failure."""
        ways = [("duration", ["--duration", "0.3"]), ("SIGTERM", []), ("SIGHUP", []),
                ("failure", ["--record", "/nonexistent/dir/capture.bin"])]
        for how, args in ways:
            with self.subTest(how=how):
                master, slave = os.openpty()
                try:
                    settings = termios.tcgetattr(slave)
                    settings[4] = settings[5] = termios.B9600
                    termios.tcsetattr(slave, termios.TCSANOW, settings)
                    before = termios.tcgetattr(slave)
                    monitor = start(["monitor", os.ttyname(slave), "--format", "csv", *args])
                    if how.startswith("SIG"):
                        read_until(master, bytes([0xFA, 0xE5]))  # start-upload sent
                        during = termios.tcgetattr(slave)
                        self.assertEqual(during[3] & (termios.ICANON | termios.ECHO), 0)
                        monitor.send_signal(getattr(signal, how))
                    status, err = finish(monitor)
                    self.assertEqual(status, 1 if how == "failure" else 0, err)
                    self.assertEqual(termios.tcgetattr(slave), before)
                finally:
                    os.close(master)
                    os.close(slave)

    def test_the_terminal_orvex_runs_in_is_refused(self):
        """/dev/tty and the terminal's own path are refused, and the terminal keeps its
        settings."""
        for name in ("/dev/tty", "own"):
            with self.subTest(device=name):
                pid, fd = pty.fork()
                if pid == 0:
                    device = os.ttyname(0) if name == "own" else name
                    os.execv(orvex_support.ORVEX, [orvex_support.ORVEX, "monitor", device,
                                                   "--duration", "0.5", "--format", "csv"])
                before = termios.tcgetattr(fd)
                out = read_for(fd, WAIT)
                _, status = os.waitpid(pid, 0)
                after = termios.tcgetattr(fd)
                os.close(fd)
                self.assertEqual(os.waitstatus_to_exitcode(status), 1, out)
                self.assertIn(b"it is the terminal that orvex runs in", out)
                self.assertNotIn(b"\xfa", out, "a link frame reached the terminal")
                self.assertEqual(after[3] & termios.ECHO, before[3] & termios.ECHO)


class CommandLineMessages(unittest.TestCase):
    def test_bad_values_and_misplaced_words_are_named(self):
        """Each refused with status 2 and one line in the tool's words, before any device is
        opened: values that older parsing took (hex, exponents, a signed zero, an empty link
        path, an unknown payload type) and arguments CLI11 reported backwards."""
        cases = [(["monitor", "tx6", "--duration", "0x10"], "--duration: '0x10' is not a number of seconds"),
                 (["monitor", "tx6", "--duration", "1e-400"], "--duration: '1e-400' is shorter than a nanosecond"),
                 (["sbus", "--channels", "1", "--duration", "-0"], "--duration: '-0' is not a number"),
                 (["hid", "x", "--mode", "game", "--duration", "inf"], "'inf' is not a number"),
                 (["simulate", "--duration", "0." + "0" * 20 + "1"], "shorter than a nanosecond"),
                 (["demo", "--duration", "1e"], "'1e' is not a number of seconds"),
                 (["monitor", "tx6", "--type", "5"], "--type: '5' is not a payload type"),
                 (["sbus", "--serial", "tx6", "--type", "3"], "--type: '3' is not a payload type"),
                 (["monitor", "--baud", "tx6"], "--baud: 'tx6' is not a bit rate (a whole number, 1-4000000)"),
                 (["monitor", "tx6", "--frames", "0x10"], "--frames: '0x10' is not a count"),
                 (["simulate", "--link", ""], "--link: an empty path"),
                 (["monitor", "tx6", "--frame", "3"], "unknown option --frame; see orvex monitor --help"),
                 (["monitor", "a", "b", "c"], "unexpected arguments b c"),
                 (["--frames", "3", "monitor", "tx6"], "--frames is an option of a subcommand: give "
                                                       "it after the subcommand, as in orvex monitor"),
                 (["monitor"], "DEVICE is required; see orvex monitor --help")]
        for args, message in cases:
            with self.subTest(args=args):
                result = orvex(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stderr.splitlines(), [result.stderr.strip()])
                self.assertTrue(result.stderr.startswith("orvex: "), result.stderr)
                self.assertIn(message, result.stderr)

    def test_accepted_durations(self):
        for text in ("0.2", ".2", "2e-1", "0.0000000002e9"):
            with self.subTest(duration=text):
                result = orvex("simulate", "--duration", text)
                self.assertEqual(result.returncode, 0, result.stderr)

    def test_help_and_version_that_cannot_be_written_fail(self):
        for args in (["--help"], ["--version"], ["monitor", "--help"]):
            with self.subTest(args=args):
                assert_fails_on_a_full_disk(self, args)

    def test_record_into_the_device_itself_is_refused(self):
        master, slave = os.openpty()
        try:
            path = os.ttyname(slave)
            with tempfile.TemporaryDirectory() as tmp:
                link = os.path.join(tmp, "tx")
                os.symlink(path, link)
                for record in (path, link):
                    with self.subTest(record=record):
                        result = orvex("monitor", path, "--record", record)
                        self.assertEqual(result.returncode, 2, result.stderr)
                        self.assertIn("--record names the device itself", result.stderr)
            self.assertEqual(read_for(master, 0.2), b"", "the refused run wrote to the device")
        finally:
            os.close(master)
            os.close(slave)


if __name__ == "__main__":
    orvex_support.main()
