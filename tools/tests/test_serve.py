#!/usr/bin/env python3
"""End-to-end tests of `orvex serve`: the page's files, the event stream of the device's bytes,
the command route, and how a run ends (a signal, a device that goes away), over real sockets and
pseudo-terminals.

Usage: test_serve.py PATH_TO_ORVEX [Class.test_name ...]
"""
import base64
import http.client
import json
import os
import re
import select
import signal
import socket
import struct
import tempfile
import time
import unittest

import orvex_support
from orvex_support import WAIT, LineReader, finish, start

START = bytes([0xFA, 0xE5, 0x02, 0x00, 0x02, 0x05, 0x5F])  # type 2 every 5 ms
STOP = bytes([0xFA, 0xE4, 0x00, 0x00, 0x5F])
INDEX = b"<!doctype html><title>page</title>\n"
WASM = b"\x00asm\x01\x00\x00\x00"
SECRET = b"outside the page folder\n"


def make_page(root):
    """A page folder in `root` (index.html, app.js, a .wasm file) and a file beside it."""
    page = os.path.join(root, "page")
    os.mkdir(page)
    for name, data in (("index.html", INDEX), ("app.js", b"export {};\n"), ("app.wasm", WASM)):
        with open(os.path.join(page, name), "wb") as f:
            f.write(data)
    with open(os.path.join(root, "secret.txt"), "wb") as f:
        f.write(SECRET)
    return page


def upload_frames(data):
    """The link frames that `data` holds back to back from its first byte: (command, payload)
    each, and the bytes of an unfinished frame at the end. Anything else fails."""
    frames, p = [], 0
    while len(data) - p >= 4:
        assert data[p] == 0xFA, "no start byte at offset %d" % p
        length = struct.unpack_from("<H", data, p + 2)[0]
        end = p + 4 + length
        if end >= len(data):
            break
        assert data[end] == 0x5F, "no end byte at offset %d" % end
        frames.append((data[p + 1], data[p + 4:end]))
        p = end + 1
    return frames, data[p:]


def wait_for_line(path):
    """The first line of the file at `path` once it is written whole."""
    deadline = time.monotonic() + WAIT
    while time.monotonic() < deadline:
        if os.path.exists(path):
            with open(path) as f:
                text = f.read()
            if text.endswith("\n"):
                return text.strip()
        time.sleep(0.01)
    raise AssertionError("nothing written to %s" % path)


class Serve:
    """`orvex serve --port 0 --page PAGE ARGS` in its own process: .port, .out (its stdout)."""

    def __init__(self, page, *args, **popen):
        self.args = ["serve", "--port", "0", "--page", page, *args]
        self.popen = popen

    def __enter__(self):
        self.process = start(self.args, **self.popen)
        self.out = LineReader(self.process.stdout)
        self.first = self.out.readline()
        self.port = int(re.search(r"http://127\.0\.0\.1:(\d+)/", self.first).group(1))
        return self

    def __exit__(self, *exc):
        if self.process.poll() is None:
            self.process.kill()
        self.process.communicate(timeout=WAIT)

    def request(self, method, path, body=None, headers=None):
        """(status, headers, body) of one request on a connection of its own."""
        conn = http.client.HTTPConnection("127.0.0.1", self.port, timeout=WAIT)
        try:
            conn.request(method, path, body=body, headers=headers or {})
            response = conn.getresponse()
            return response.status, dict(response.getheaders()), response.read()
        finally:
            conn.close()

    def origin(self):
        return "http://127.0.0.1:%d" % self.port

    def command(self, frame, **headers):
        """POST /command as serve's own page sends it; `headers` replace or add to its own."""
        sent = {"Content-Type": "application/octet-stream", "Origin": self.origin()}
        sent.update({k.replace("_", "-"): v for k, v in headers.items()})
        return self.request("POST", "/command", frame, {k: v for k, v in sent.items() if v})

    def stop(self, how=signal.SIGTERM):
        """(status, rest of stdout, stderr) once it ended on `how`."""
        self.process.send_signal(how)
        status, out, err = finish(self.process)
        return status, "\n".join(self.out.lines + [self.out.buffer.decode() + out]), err


class EventStream:
    """One page's GET /events: its server-sent events one at a time, each wait bounded."""

    def __init__(self, test, port, headers=None, receive_buffer=None):
        self.conn = http.client.HTTPConnection("127.0.0.1", port, timeout=WAIT)
        if receive_buffer:  # a page that reads slowly fills a small window fast
            self.conn.sock = socket.create_connection(("127.0.0.1", port), WAIT)
            self.conn.sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, receive_buffer)
        self.conn.request("GET", "/events", headers=headers or {})
        self.response = self.conn.getresponse()
        self.headers = dict(self.response.getheaders())
        test.addCleanup(self.close)

    def next(self):
        """("event name", data), (":", comment), or None when the stream ended."""
        name, data = None, []
        while True:
            line = self.response.readline()
            if not line:
                return None
            line = line.decode().rstrip("\n")
            if line.startswith(":"):
                return ":", line[1:].strip()
            if line == "":
                if name is not None or data:
                    return name, "\n".join(data)
                continue
            key, _, value = line.partition(":")
            value = value[1:] if value.startswith(" ") else value
            if key == "event":
                name = value
            elif key == "data":
                data.append(value)

    def expect(self, name):
        event = self.next()
        assert event is not None and event[0] == name, "expected %s, got %r" % (name, event)
        return event[1]

    def read_bytes(self, count):
        """The bytes of `bytes` events until at least `count` of them came."""
        data = b""
        while len(data) < count:
            data += base64.b64decode(self.expect("bytes"), validate=True)
        return data

    def close(self):
        self.response.close()  # an answer with "Connection: close" holds the socket itself
        self.conn.close()


class ServeSimulated(unittest.TestCase):
    def test_commands_and_stream_reach_two_pages(self):
        with tempfile.TemporaryDirectory() as tmp, Serve(make_page(tmp), "--simulate") as serve:
            pts = re.search(r"\(simulated transmitter on (/dev/pts/\d+)\)", serve.first).group(1)
            # A browser asks for compression; an event stream must come as it is written.
            pages = [EventStream(self, serve.port),
                     EventStream(self, serve.port, {"Accept-Encoding": "gzip, deflate, br"})]
            for n, page in enumerate(pages, 1):
                self.assertEqual(serve.out.readline(), "page connected (%d open)" % n)
                self.assertEqual(page.headers["Content-Type"], "text/event-stream")
                self.assertEqual(page.headers.get("Cache-Control"), "no-store")
                self.assertNotIn("Content-Encoding", page.headers)
                self.assertEqual(json.loads(page.expect("hello")),
                                 {"device": pts, "simulated": True})

            self.assertEqual(serve.command(START)[0], 204)
            self.assertEqual(serve.out.readline(), "command: FA E5 02 00 02 05 5F")
            self.assertEqual(serve.out.readline(), "simulator: start-upload: type 2 every 5 ms")
            streams = [page.read_bytes(2000) for page in pages]
            for data in streams:
                frames, _ = upload_frames(data)
                self.assertGreaterEqual(len(frames), 10)
                self.assertEqual({(command, len(payload), payload[0])
                                  for command, payload in frames}, {(0xA5, 95, 2)})
            # Both pages were there from the start: the same bytes in the same order.
            shorter = min(len(d) for d in streams)
            self.assertEqual(streams[0][:shorter], streams[1][:shorter])

            # A page that went away is noticed at the next write, while bytes still flow.
            pages[0].close()
            self.assertEqual(serve.out.readline(), "page disconnected (1 open)")
            self.assertEqual(serve.command(STOP)[0], 204)
            self.assertEqual(serve.out.readline(), "command: FA E4 00 00 5F")
            self.assertIn("simulator: stop-upload: stopped after", serve.out.readline())

            status, out, err = serve.stop()
            self.assertEqual(status, 0, err)
            self.assertNotIn("stop-upload sent at exit", out)  # the page had stopped it
            while pages[1].next() is not None:  # what was queued, then the end of the stream
                pass

    def test_sigterm_after_start_sends_stop_upload(self):
        with tempfile.TemporaryDirectory() as tmp, Serve(make_page(tmp), "--simulate") as serve:
            page = EventStream(self, serve.port)
            page.expect("hello")
            self.assertEqual(serve.command(START)[0], 204)
            serve.out.wait_for("simulator: start-upload")
            page.read_bytes(1)
            status, out, err = serve.stop()
            self.assertEqual(status, 0, err)
            self.assertIn("stop-upload sent at exit: FA E4 00 00 5F", out)
            self.assertRegex(out, r"simulator: stop-upload: stopped after \d+ frames")
            while page.next() is not None:  # what was queued, then the end of the stream
                pass


class ServeRoutes(unittest.TestCase):
    def test_page_files_and_what_is_refused(self):
        with tempfile.TemporaryDirectory() as tmp, Serve(make_page(tmp), "--simulate") as serve:
            cases = [("/", 200, "text/html", INDEX), ("/index.html", 200, "text/html", INDEX),
                     ("/app.js", 200, "text/javascript", None),
                     ("/app.wasm", 200, "application/wasm", WASM),
                     ("/missing.js", 404, None, None), ("/command", 404, None, None),
                     ("/../secret.txt", 404, None, None), ("/%2e%2e/secret.txt", 404, None, None),
                     ("/page/%2E%2E/%2e%2e/secret.txt", 404, None, None)]
            for path, status, content_type, body in cases:
                with self.subTest(path=path):
                    got, headers, data = serve.request("GET", path)
                    self.assertEqual(got, status)
                    self.assertNotIn(SECRET, data)
                    if content_type:
                        self.assertEqual(headers["Content-Type"], content_type)
                        self.assertEqual(headers["Cache-Control"], "no-store")
                    if body:
                        self.assertEqual(data, body)
            self.assertEqual(serve.request("POST", "/events", b"x")[0], 404)

    def test_command_bodies(self):
        with tempfile.TemporaryDirectory() as tmp, Serve(make_page(tmp), "--simulate") as serve:
            # 64 bytes is the most a command may have; stray bytes mean nothing to the simulator.
            cases = [(b"", 400), (bytes(65), 413), (bytes(5000), 413), (bytes(64), 204)]
            for body, status in cases:
                with self.subTest(size=len(body)):
                    got, _, text = serve.command(body)
                    self.assertEqual(got, status, text)
                    if status != 204:
                        self.assertTrue(text.strip(), "no reason given")
            status, out, err = serve.stop()
        self.assertEqual(status, 0, err)
        self.assertEqual([l for l in out.splitlines() if l.startswith("command:")],
                         ["command: " + " ".join(["00"] * 64)])


class ServeStartup(unittest.TestCase):
    def test_errors_at_start(self):
        with tempfile.TemporaryDirectory() as tmp:
            page = make_page(tmp)
            empty = os.path.join(tmp, "empty")
            os.mkdir(empty)
            taken = socket.socket()
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = str(taken.getsockname()[1])
            cases = [(["/nonexistent/tty", "--page", page], 1, "no such device: /nonexistent/tty"),
                     (["--simulate", "--page", os.path.join(tmp, "none")], 1, "scripts/dist.sh"),
                     (["--simulate", "--page", empty], 1, "no index.html in the page folder"),
                     (["--simulate", "--page", page, "--port", port], 1,
                      "cannot listen on 127.0.0.1:%s: Address already in use" % port),
                     (["--page", page], 2, "DEVICE or --simulate"),
                     (["/dev/null", "--simulate", "--page", page], 2, "excludes"),
                     (["--simulate", "--baud", "9600", "--page", page], 2, "--baud requires")]
            try:
                for args, status, message in cases:
                    with self.subTest(args=args):
                        result = orvex_support.orvex("serve", *args)
                        self.assertEqual(result.returncode, status, result.stderr)
                        self.assertIn(message, result.stderr)
                        self.assertEqual(result.stdout, "")
            finally:
                taken.close()
            # An output that fails (not a closed pipe) ends the run, as everywhere in the tool.
            with open("/dev/full", "w") as full:
                status, _, err = finish(start(["serve", "--simulate", "--port", "0", "--page",
                                               page], stdout=full))
            self.assertEqual(status, 1)
            self.assertIn("cannot write to standard output: No space left on device", err)
            help_text = orvex_support.orvex("serve", "--help").stdout
            for text in ("GET /events", "POST /command", "--open", "--page", "--port"):
                self.assertIn(text, help_text)
    def test_open_starts_a_browser_and_never_fails_the_run(self):
        """--open with a stand-in xdg-open, the only program on PATH, that records its URL."""
        with tempfile.TemporaryDirectory() as tmp:
            page, bin_dir, seen = make_page(tmp), os.path.join(tmp, "bin"), os.path.join(tmp, "url")
            os.mkdir(bin_dir)
            opener = os.path.join(bin_dir, "xdg-open")
            for exit_status, warning in ((0, None), (3, "xdg-open could not open a browser"),
                                         (None, "cannot start xdg-open")):
                with self.subTest(exit_status=exit_status):
                    if exit_status is None:
                        os.remove(opener)
                    else:
                        with open(opener, "w") as f:
                            f.write('#!/bin/sh\necho "$1" > %s\nexit %d\n' % (seen, exit_status))
                        os.chmod(opener, 0o755)
                    with Serve(page, "--simulate", "--open", env={"PATH": bin_dir}) as serve:
                        url = re.search(r"http://\S+/", serve.first).group(0)
                        if warning:
                            line = LineReader(serve.process.stderr).wait_for(warning)
                            self.assertIn(url, line)
                        if exit_status is not None:
                            self.assertEqual(wait_for_line(seen), url)
                        status, _, err = serve.stop()
                    self.assertEqual(status, 0, err)
                    if not warning:
                        self.assertEqual(err, "")


class ServeOwnDevice(unittest.TestCase):
    """serve on a pseudo-terminal of the test's own, whose master side plays the transmitter."""

    def setUp(self):
        self.master, slave = os.openpty()
        self.path = os.ttyname(slave)
        os.close(slave)
        self.tmp = tempfile.TemporaryDirectory()
        self.page = make_page(self.tmp.name)

    def tearDown(self):
        if self.master is not None:
            os.close(self.master)
        self.tmp.cleanup()

    def read_master(self, count):
        data = b""
        while len(data) < count and select.select([self.master], [], [], WAIT)[0]:
            data += os.read(self.master, 4096)
        return data

    def test_bytes_commands_keepalive_and_a_device_that_goes_away(self):
        with Serve(self.page, self.path) as serve:
            self.assertIn("(%s)" % self.path, serve.first)
            page = EventStream(self, serve.port)
            self.assertEqual(json.loads(page.expect("hello")),
                             {"device": self.path, "simulated": False})
            self.assertEqual(page.next(), (":", "keepalive"))  # nothing for 5 s
            data = bytes(range(256)) * 3
            os.write(self.master, data)
            self.assertEqual(page.read_bytes(len(data)), data)
            self.assertEqual(serve.command(START)[0], 204)
            self.assertEqual(self.read_master(len(START)), START)

            os.close(self.master)
            self.master = None
            reason = "device disconnected: %s (hung up)" % self.path
            self.assertEqual(json.loads(page.expect("gone")), {"reason": reason})
            self.assertIsNone(page.next())
            status, _, err = finish(serve.process)
        self.assertEqual(status, 1)
        self.assertIn(reason, err)

    def test_a_page_that_falls_behind_is_cut_off(self):
        with Serve(self.page, self.path) as serve:
            stalled = EventStream(self, serve.port, receive_buffer=4096)  # and never read
            stalled.expect("hello")
            reader = EventStream(self, serve.port)
            reader.expect("hello")
            chunk, cut = bytes(range(256)) * 256, None
            # Far more than the 1 MB of events that may wait for the stalled page.
            for _ in range(256):
                os.write(self.master, chunk)
                self.assertEqual(reader.read_bytes(len(chunk)), chunk)
                try:
                    cut = serve.out.wait_for("page cut off", timeout=0.05)
                    break
                except AssertionError:
                    continue
            self.assertIsNotNone(cut, "the stalled page was never cut off")
            serve.out.wait_for("page disconnected (1 open)")
            # The other page goes on.
            os.write(self.master, chunk)
            self.assertEqual(reader.read_bytes(len(chunk)), chunk)
            status, _, err = serve.stop()
        self.assertEqual(status, 0, err)


if __name__ == "__main__":
    orvex_support.main()
