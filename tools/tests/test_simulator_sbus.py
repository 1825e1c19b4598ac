#!/usr/bin/env python3
"""End-to-end tests of the simulated transmitter and of `orvex sbus` fed by a live transmitter:
SBUS frames that keep up with a fast stream, waits that do not spin, sessions that start clean,
and a --link that replaces nothing and removes only itself.

Usage: test_simulator_sbus.py PATH_TO_ORVEX [Class.test_name ...]
"""
import os
import resource
import select
import signal
import tempfile
import time
import tty
import unittest

import orvex_support
from orvex_support import (STOP, WAIT, LineReader, Simulator, csv_rows, finish, orvex, read_for,
                           read_until, sbus_frame, start, upload_frame)
from orvex_support import hexline

START_TYPE1_MS1 = orvex_support.start_upload(1, 1)


def channels_frame(value):
    """A type-1 upload frame: every sbus1 and sbus2 channel at `value`."""
    return orvex_support.upload_frame(1, [value] * 32)


def raw_pty():
    master, slave = os.openpty()
    tty.setraw(master)
    tty.setraw(slave)
    return master, slave


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


class SbusFromFastTransmitter(unittest.TestCase):
    def test_frame_after_a_burst_carries_the_newest_values(self):
        """200 upload frames at once, far more than one read takes: the next SBUS frames jump to
        the last of them instead of working through the backlog one read per frame."""
        values = {sbus_frame([v] * 16): v for v in range(100, 301)}
        tx, tx_slave = raw_pty()
        line, line_slave = raw_pty()
        sbus = start(["sbus", "--serial", os.ttyname(tx_slave), "--device", os.ttyname(line_slave),
                      "--duration", str(WAIT)])
        try:
            read_until(tx, bytes([0xFA, 0xE5]))  # the start-upload frame: the port is open
            os.write(tx, channels_frame(100))
            read_until(line, sbus_frame([100] * 16))
            burst = b"".join(channels_frame(v) for v in range(101, 301))
            while burst:
                burst = burst[os.write(tx, burst):]
            data, until = b"", time.monotonic() + 0.5
            while time.monotonic() < until:
                if select.select([line], [], [], 0.05)[0]:
                    data += os.read(line, 4096)
            sbus.send_signal(signal.SIGINT)
            status, _, err = finish(sbus)
        finally:
            for fd in (tx, tx_slave, line, line_slave):
                os.close(fd)
        self.assertEqual(status, 0, err)
        # The first whole frame: one may have been half read before the burst.
        first = next(k for k in range(25) if data[k:k + 25] in values)
        sent = [values.get(data[k:k + 25]) for k in range(first, len(data) - 24, 25)]
        self.assertIn(300, sent)
        # A read may catch the burst half written: at most a frame or two from within it.
        self.assertLessEqual(len([v for v in sent if v is not None and 100 < v < 300]), 2, sent)


class SimulatorWaits(unittest.TestCase):
    """A frame every millisecond takes a small share of a core, not a busy wait before each
    frame. The bound is generous: a spinning wait takes the whole core."""

    def test_simulate_and_demo_sleep_between_frames(self):
        with Simulator() as sim:
            monitor = start(["monitor", sim.path, "--type", "2", "--ms", "1", "--format", "csv",
                             "--duration", "3"])
            sim.out.wait_for("start-upload: type 2 every 1 ms")
            used, wall = cpu_seconds(sim.process.pid), time.monotonic()
            time.sleep(2)
            used, wall = cpu_seconds(sim.process.pid) - used, time.monotonic() - wall
            status, _, err = finish(monitor)
            self.assertEqual(status, 0, err)
        self.assertLess(used, 0.5 * wall, "simulate --ms 1: %.2f s of CPU in %.2f s" % (used, wall))

        before, wall = resource.getrusage(resource.RUSAGE_CHILDREN), time.monotonic()
        demo = orvex("demo", "--ms", "1", "--duration", "2")
        after, wall = resource.getrusage(resource.RUSAGE_CHILDREN), time.monotonic() - wall
        self.assertEqual(demo.returncode, 0, demo.stderr)
        used = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
        self.assertLess(used, 0.5 * wall, "demo --ms 1: %.2f s of CPU in %.2f s" % (used, wall))


class SimulatorSessions(unittest.TestCase):
    def test_next_session_gets_no_frames_of_the_one_before(self):
        """A host that stops reading lets frames queue up in the simulator; after its
        stop-upload, a monitor asking for monitor values (type 0) gets no channel values."""
        with Simulator() as sim:
            host = os.open(sim.path, os.O_RDWR | os.O_NOCTTY)
            try:
                tty.setraw(host)
                os.write(host, bytes([0xFA, 0xE5, 2, 0, 2, 1, 0x5F]))  # type 2 every 1 ms
                sim.out.wait_for("start-upload: type 2 every 1 ms")
                time.sleep(1.5)  # not reading: the line fills, then the simulator's queue
                os.write(host, STOP)
                stopped = sim.out.wait_for("stop-upload: stopped after")
            finally:
                os.close(host)
            monitor = start(["monitor", sim.path, "--type", "0", "--ms", "1", "--frames", "60",
                             "--format", "csv"])
            status, out, err = finish(monitor)
        self.assertEqual(status, 0, err)
        rows = csv_rows(out)
        self.assertEqual(len(rows), 60)
        stale = [r["update"] for r in rows if r["sbus1"] != [0] * 16]
        self.assertEqual(stale, [], "rows with channel values from the type-2 session")
        self.assertIn("queued frames dropped", stopped)


class StaleTransmitter:
    """The transmitter's end of a pseudo-terminal, still streaming type-2 frames of an earlier
    session. Any command frame finds bytes already on their way: a type-2 frame and a stray start
    byte whose length field states 260 bytes. A stop-upload stops the stream; a start-upload of
    type 0 is answered with `answer`, a frame at a time."""

    def __init__(self, answer):
        self.master, self.slave = os.openpty()
        tty.setraw(self.master)
        self.path, self.answer = os.ttyname(self.slave), answer

    def run(self, process):
        got, streaming, old = b"", True, upload_frame(2, [900] * 47)
        while process.poll() is None:
            if streaming:
                os.write(self.master, old)
            if not select.select([self.master], [], [], 0.005)[0]:
                continue
            got += os.read(self.master, 4096)
            if streaming and (STOP in got or bytes([0xFA, 0xE5]) in got):
                os.write(self.master, old + bytes([0xFA, 0xA5, 0x04, 0x01, 0x00]))
                streaming = False
            start = orvex_support.start_upload(0, 20)
            if start in got:
                got = got.replace(start, b"")
                for frame in self.answer:
                    os.write(self.master, frame)
                    time.sleep(0.01)

    def close(self):
        os.close(self.master)
        os.close(self.slave)


class CleanSessions(unittest.TestCase):
    def test_a_new_session_shows_nothing_of_an_old_one_nor_of_another_type(self):
        """Rows from the first frame of the new session on, and only of the type asked for: an
        old session's frames, its stray start byte and a type-2 frame within the new session are
        not shown (and do not swallow the frames behind them)."""
        answer = [upload_frame(0, [100] * 15), upload_frame(2, [700] * 47),
                  upload_frame(0, [200] * 15), upload_frame(0, [300] * 15)]
        for name in ("monitor", "sbus"):
            with self.subTest(command=name):
                tx = StaleTransmitter(answer)
                try:
                    args = {"monitor": ["monitor", tx.path, "--type", "0", "--frames", "3",
                                        "--format", "csv", "--duration", "3"],
                            "sbus": ["sbus", "--serial", tx.path, "--type", "0", "--duration", "1"]}
                    process = start(args[name])
                    tx.run(process)
                    status, out, err = finish(process)
                finally:
                    tx.close()
                self.assertEqual(status, 0, err)
                if name == "monitor":
                    rows = csv_rows(out)
                    self.assertEqual([r["monitor"][0] for r in rows], [100, 200, 300], out)
                    self.assertTrue(all(r["sbus1"] == [0] * 16 for r in rows), out)
                else:  # type 0 carries no channels: every SBUS frame is of channels at 0
                    self.assertEqual(set(out.splitlines()), {hexline(sbus_frame([0] * 16))}, out)

    def test_bytes_without_frames_are_said_to_be_a_wrong_link(self):
        """Bytes that never form an upload frame (a wrong baud rate looks like this): a warning
        after a second, while the run goes on, and status 1 at its end."""
        for command in (["monitor", "--format", "csv"], ["sbus", "--serial"]):
            with self.subTest(command=command[0]):
                master, slave = os.openpty()
                try:
                    tty.setraw(master)
                    path = os.ttyname(slave)
                    process = start([command[0], path, *command[1:], "--duration", "1.8"]
                                    if command[0] == "monitor" else
                                    ["sbus", "--serial", path, "--duration", "1.8"])
                    while process.poll() is None:
                        os.write(master, bytes(range(0x60, 0xF0)))  # no start byte
                        read_for(master, 0.02)
                    status, _, err = finish(process)
                finally:
                    os.close(master)
                    os.close(slave)
                self.assertEqual(status, 1, err)
                self.assertIn("orvex: warning: ", err)
                self.assertIn("and not one upload frame: is the baud rate right (--baud, now "
                              "115200), and is it the transmitter?", err)


class SbusSilentTransmitter(unittest.TestCase):
    def test_silence_flags_frame_lost_then_failsafe_and_frames_clear_it(self):
        """The transmitter streams, falls silent, streams again and falls silent for good: the
        SBUS frames go frame lost (flags 0x04), failsafe (0x0C), clear (0x00) and failsafe again,
        with the last channels throughout; each change is said, and so is the silent end."""
        tx_master, tx_slave = os.openpty()
        line_master, line_slave = os.openpty()
        try:
            tty.setraw(tx_master)
            tty.setraw(line_master)
            sbus = start(["sbus", "--serial", os.ttyname(tx_slave), "--device",
                          os.ttyname(line_slave), "--lost-after", "0.25", "--failsafe-after", "0.6",
                          "--duration", "3.4"])
            read_until(tx_master, orvex_support.start_upload(1, 20))
            data = b""
            for value, streaming, seconds in ((100, True, 0.4), (100, False, 1.0), (200, True, 0.4),
                                              (200, False, 1.2)):
                until = time.monotonic() + seconds
                while time.monotonic() < until:
                    if streaming:
                        os.write(tx_master, channels_frame(value))
                    data += read_for(line_master, 0.01)
            status, _, err = finish(sbus)
            data += read_for(line_master, 0.2)
        finally:
            for fd in (tx_master, tx_slave, line_master, line_slave):
                os.close(fd)
        frames = [data[k:k + 25] for k in range(0, len(data) - 24, 25)]
        self.assertTrue(all(f[0] == 0x0F for f in frames), "frames out of step")
        states = []
        for frame in frames:
            state = (frame[23], frame[1:23])
            if not states or states[-1] != state:
                states.append(state)
        channels = {100: sbus_frame([100] * 16)[1:23], 200: sbus_frame([200] * 16)[1:23]}
        self.assertEqual(states, [(0x00, channels[100]), (0x04, channels[100]), (0x0C, channels[100]),
                                  (0x00, channels[200]), (0x04, channels[200]), (0x0C, channels[200])])
        self.assertEqual(status, 0, err)
        for text in ("SBUS frames flagged frame lost", "SBUS frames flagged failsafe",
                     "again: SBUS frames unflagged", "was silent at the end"):
            self.assertIn(text, err)

    def test_the_defaults_flag_a_silence_of_a_few_upload_periods(self):
        master, slave = os.openpty()
        line_master, line_slave = os.openpty()
        try:
            tty.setraw(master)
            tty.setraw(line_master)
            sbus = start(["sbus", "--serial", os.ttyname(slave), "--ms", "10", "--device",
                          os.ttyname(line_slave), "--duration", "1.5"])
            read_until(master, orvex_support.start_upload(1, 10))
            os.write(master, channels_frame(300))
            data = read_for(line_master, 1.6)
            status, _, err = finish(sbus)
        finally:
            for fd in (master, slave, line_master, line_slave):
                os.close(fd)
        flags = [data[k + 23] for k in range(0, len(data) - 24, 25)]
        self.assertEqual(flags[0], 0)
        # Frame lost after 30 ms of silence (three upload periods of 10 ms), within a few 14 ms
        # frames; failsafe after 1 s, about the 71st frame (fewer if the run was held up), not at
        # the first loss.
        self.assertIn(0x04, flags[1:6], flags)
        self.assertIn(0x0C, flags, flags)
        self.assertGreaterEqual(flags.index(0x0C), 20, flags)
        self.assertEqual(flags[flags.index(0x0C):], [0x0C] * (len(flags) - flags.index(0x0C)))
        self.assertEqual(status, 0, err)


class SimulatorLink(unittest.TestCase):
    def simulate(self, link):
        process = start(["simulate", "--link", link, "--duration", str(WAIT)])
        return process, LineReader(process.stdout)

    def test_existing_paths_are_refused_and_left_alone(self):
        with tempfile.TemporaryDirectory() as tmp:
            other = os.path.join(tmp, "other")
            with open(other, "w") as f:
                f.write("someone else's\n")
            cases = {"file": lambda p: os.link(other, p),
                     "link to a file": lambda p: os.symlink(other, p),
                     "dangling link": lambda p: os.symlink(os.path.join(tmp, "gone"), p),
                     "directory": os.mkdir}
            for name, make in cases.items():
                with self.subTest(existing=name):
                    path = os.path.join(tmp, name.replace(" ", "-"))
                    make(path)
                    before = os.lstat(path)
                    target = os.readlink(path) if os.path.islink(path) else None
                    status, _, err = finish(self.simulate(path)[0])
                    self.assertEqual(status, 1, err)
                    self.assertIn("will not replace " + path, err)
                    after = os.lstat(path)
                    self.assertEqual((after.st_ino, after.st_mode), (before.st_ino, before.st_mode))
                    self.assertEqual(os.readlink(path) if os.path.islink(path) else None, target)

    def test_only_its_own_link_is_removed(self):
        with tempfile.TemporaryDirectory() as tmp:
            path = os.path.join(tmp, "tx")
            for replaced in (False, True):
                with self.subTest(replaced=replaced):
                    process, out = self.simulate(path)
                    pty_path = out.readline()
                    self.assertEqual(os.readlink(path), pty_path)
                    if replaced:  # another program's link in its place meanwhile
                        os.remove(path)
                        os.symlink(pty_path, path)
                    process.send_signal(signal.SIGTERM)
                    status, _, err = finish(process)
                    self.assertEqual(status, 0, err)
                    self.assertEqual(os.path.lexists(path), replaced)
                    if replaced:
                        self.assertEqual(os.readlink(path), pty_path)
                        self.assertIn("left as it is", err)
                        os.remove(path)


if __name__ == "__main__":
    orvex_support.main()
