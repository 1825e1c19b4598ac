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
import resource
import select
import signal
import socket
import struct
import tempfile
import threading
import time
import tty
import unittest
from contextlib import contextmanager

import orvex_support
from orvex_support import WAIT, LineReader, bytes_arriving, finish, read_for, start, upload_frame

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


def status_of(sock):
    """The status code of the answer that arrives on `sock`, or None if it closes without one."""
    head = b""
    try:
        while b"\r\n" not in head:
            data = sock.recv(4096)
            if not data:
                break
            head += data
    except (ConnectionResetError, socket.timeout):
        pass
    match = re.match(rb"HTTP/1\.[01] (\d{3}) ", head)
    return int(match.group(1)) if match else None


def answer_then_end(sock, within=1.0):
    """The status of the answer on `sock`, and whether serve closed the connection after it
    within `within` seconds."""
    sock.settimeout(within)
    data, closed = b"", False
    try:
        while not closed:
            chunk = sock.recv(4096)
            data += chunk
            closed = not chunk
    except socket.timeout:
        pass
    except ConnectionResetError:
        closed = True
    match = re.match(rb"HTTP/1\.[01] (\d{3}) ", data)
    return (int(match.group(1)) if match else None), closed


def has_ipv6_loopback():
    try:
        with socket.socket(socket.AF_INET6) as sock:
            sock.bind(("::1", 0))
        return True
    except OSError:
        return False


def flood(sock, piece, times):
    """Sends `piece` on `sock` `times` times over, or until serve closes the connection."""
    try:
        for _ in range(times):
            sock.sendall(piece)
    except (BrokenPipeError, ConnectionResetError):
        pass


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
    """`orvex serve --port 0 --page PAGE ARGS` in its own process: .port, .out (its stdout),
    .start (the lines of its clean start, which follow the URL: its stop-upload and, with
    --simulate, the simulator's answer)."""

    def __init__(self, page, *args, **popen):
        self.args = ["serve", "--port", "0", "--page", page, *args]
        self.popen = popen

    def __enter__(self):
        self.process = start(self.args, **self.popen)
        self.out = LineReader(self.process.stdout)
        self.first = self.out.readline()
        self.port = int(re.search(r"http://127\.0\.0\.1:(\d+)/", self.first).group(1))
        self.start = [self.out.readline()]
        if "--simulate" in self.args:
            self.start.append(self.out.readline())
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

    def connect(self, data=b""):
        """A connection of its own that has sent `data`."""
        sock = socket.create_connection(("127.0.0.1", self.port), WAIT)
        if data:
            sock.sendall(data)
        return sock

    def raw(self, data):
        """The status of serve's answer to the bytes `data` on a connection of its own."""
        with self.connect(data) as sock:
            return status_of(sock)

    def peak_kb(self):
        """serve's peak resident size so far, in kB."""
        with open("/proc/%d/status" % self.process.pid) as f:
            return int(re.search(r"^VmHWM:\s+(\d+) kB", f.read(), re.M).group(1))

    def descriptors(self):
        return len(os.listdir("/proc/%d/fd" % self.process.pid))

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
            # The clean start reaches the simulator, which runs in the same loop, before any page.
            self.assertEqual(serve.start, ["stop-upload sent at start: FA E4 00 00 5F",
                                           "simulator: stop-upload: not streaming"])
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

    def test_a_page_is_told_who_caused_its_load_and_nothing_else_of_the_request(self):
        with tempfile.TemporaryDirectory() as tmp:
            page = make_page(tmp)
            marked = b'<meta name="orvex-load" content="%s"><p>%s</p>'
            with open(os.path.join(page, "marked.html"), "wb") as f:
                f.write(marked % (b"%ORVEX_LOAD%", b"%ORVEX_LOAD%"))
            with open(os.path.join(page, "marked.txt"), "wb") as f:
                f.write(b"%ORVEX_LOAD%")
            cases = [("none", b"none"), ("same-origin", b"same-origin"),
                     ("Cross-Site", b"cross-site"), ("same-site", b"same-site"),
                     (None, b"unknown"), ('none"><script>alert(1)</script>', b"unknown")]
            with Serve(page, "--simulate") as serve:
                for sent, shown in cases:
                    with self.subTest(sent=sent):
                        headers = {"Sec-Fetch-Site": sent} if sent else {}
                        got, answer, data = serve.request("GET", "/marked.html", headers=headers)
                        self.assertEqual((got, answer["Content-Type"]), (200, "text/html"))
                        self.assertEqual(data, marked % (shown, shown))
                self.assertEqual(serve.request("GET", "/marked.txt")[2], b"%ORVEX_LOAD%")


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
    @unittest.skipUnless(has_ipv6_loopback(), "this system has no IPv6 loopback")
    def test_both_loopback_addresses_or_none(self):
        with tempfile.TemporaryDirectory() as tmp:
            page = make_page(tmp)
            with Serve(page, "--simulate") as serve:
                for host in ("[::1]:%d", "localhost:%d"):
                    conn = http.client.HTTPConnection("::1", serve.port, timeout=WAIT)
                    try:
                        conn.request("GET", "/", headers={"Host": host % serve.port})
                        self.assertEqual(conn.getresponse().read(), INDEX)
                    finally:
                        conn.close()
            # Another program on [::1] would get what the page sends to localhost.
            with socket.socket(socket.AF_INET6) as other:
                other.bind(("::1", 0))
                other.listen()
                port = other.getsockname()[1]
                result = orvex_support.orvex("serve", "--simulate", "--page", page,
                                             "--port", str(port))
            self.assertEqual(result.returncode, 1, result.stderr)
            self.assertIn("cannot listen on [::1]:%d: Address already in use" % port,
                          result.stderr)
            self.assertIn("localhost:%d" % port, result.stderr)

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


class OwnDevice(unittest.TestCase):
    """serve on a pseudo-terminal of the test's own, whose master side plays the transmitter."""

    def setUp(self):
        self.master, slave = os.openpty()
        self.path = os.ttyname(slave)
        os.close(slave)
        self.tmp = tempfile.TemporaryDirectory()
        self.page = make_page(self.tmp.name)
        # Cleanups, last first: what a test adds that uses the master ends before it closes.
        self.addCleanup(self.tmp.cleanup)
        self.addCleanup(self.close_master)

    def close_master(self):
        if self.master is not None:
            os.close(self.master)

    @contextmanager
    def serve(self):
        """serve on the device, once its clean start reached it: the stop-upload, first."""
        with Serve(self.page, self.path) as serve:
            self.assertEqual(serve.start, ["stop-upload sent at start: FA E4 00 00 5F"])
            self.assertEqual(self.read_master(len(STOP)), STOP)
            yield serve

    def read_master(self, count):
        data = b""
        while len(data) < count and select.select([self.master], [], [], WAIT)[0]:
            data += os.read(self.master, 4096)
        return data

    def device_received(self, seconds=0.3):
        """What reached the device within `seconds`."""
        return read_for(self.master, seconds)


class ServeOwnDevice(OwnDevice):
    def test_bytes_commands_keepalive_and_a_device_that_goes_away(self):
        with self.serve() as serve:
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
        with self.serve() as serve:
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

class ServeOnlyItsOwnPage(OwnDevice):
    """What pages of other origins, and names that a page's DNS points at 127.0.0.1, get."""

    def test_commands_from_anywhere_but_its_own_page_never_reach_the_device(self):
        with self.serve() as serve:
            own, port = serve.origin(), serve.port
            form = "application/x-www-form-urlencoded"
            cases = [  # what a browser sends for each, with or without asking first
                ("text/plain POST of another page", {"Origin": "http://evil.example",
                                                     "Content_Type": "text/plain"}, 403),
                ("no-cors fetch", {"Origin": "http://evil.example"}, 403),
                ("file:// page", {"Origin": "null"}, 403),
                ("no Origin at all", {"Origin": None}, 403),
                ("a cousin on another port", {"Origin": "http://127.0.0.1:%d" % (port + 1)}, 403),
                ("fetch metadata of another site", {"Sec_Fetch_Site": "cross-site"}, 403),
                ("form of its own origin, text/plain", {"Content_Type": "text/plain"}, 415),
                ("form, urlencoded", {"Content_Type": form}, 415),
                ("no Content-Type", {"Content_Type": None}, 415),
                ("a rebound name", {"Host": "evil.example:%d" % port,
                                    "Origin": "http://evil.example:%d" % port}, 421),
                ("a rebound name, own Origin", {"Host": "evil.example:%d" % port}, 421),
            ]
            for what, headers, status in cases:
                with self.subTest(what):
                    got, answer_headers, text = serve.command(START, **headers)
                    self.assertEqual(got, status, text)
                    self.assertTrue(text.strip(), "no reason given")
                    self.assertNotIn("Access-Control-Allow-Origin", answer_headers)
            # A preflight gets no CORS answer, so a browser never sends what it asked about.
            got, headers, _ = serve.request("OPTIONS", "/command", headers={
                "Origin": "http://evil.example", "Access-Control-Request-Method": "POST"})
            self.assertEqual(got, 404)
            self.assertNotIn("Access-Control-Allow-Origin", headers)
            self.assertEqual(self.device_received(), b"")
            # Its own page, by either name of the address.
            self.assertEqual(serve.command(START)[0], 204)
            self.assertEqual(serve.command(STOP, Origin="http://localhost:%d" % port,
                                           Host="localhost:%d" % port)[0], 204)
            self.assertEqual(self.read_master(len(START + STOP)), START + STOP)

    def test_other_origins_get_no_event_stream_and_rebound_names_nothing(self):
        with self.serve() as serve:
            port = serve.port
            evil = "evil.example:%d" % port
            cases = [("/events", {"Origin": "http://evil.example"}, 403),
                     ("/events", {"Origin": "null"}, 403),
                     ("/events", {"Sec-Fetch-Site": "cross-site"}, 403),
                     ("/events", {"Sec-Fetch-Site": "same-site"}, 403),
                     ("/events", {"Host": evil}, 421), ("/", {"Host": evil}, 421),
                     ("/index.html", {"Host": "127.0.0.1"}, 421),
                     ("/app.js", {"Host": "127.0.0.2:%d" % port}, 421)]
            for path, headers, status in cases:
                with self.subTest(path=path, headers=headers):
                    got, answer_headers, data = serve.request("GET", path, headers=headers)
                    self.assertEqual(got, status)
                    self.assertNotIn(self.path.encode(), data)
                    self.assertNotIn("Access-Control-Allow-Origin", answer_headers)
            # An HTTP/1.0 request without Host names no address at all.
            self.assertEqual(serve.raw(b"GET /events HTTP/1.0\r\n\r\n"), 421)
            self.assertNotIn("page connected", "\n".join(serve.out.lines))
            # Its own page: a same-origin stream sends no Origin, or its own.
            for headers in ({}, {"Origin": serve.origin(), "Sec-Fetch-Site": "same-origin"}):
                page = EventStream(self, port, headers)
                self.assertEqual(page.headers["Cross-Origin-Resource-Policy"], "same-origin")
                self.assertEqual(json.loads(page.expect("hello"))["device"], self.path)
                page.close()


    def test_refused_requests_end_their_connection_and_repeated_names_are_refused(self):
        with self.serve() as serve:
            own, port = serve.origin(), serve.port
            host = "Host: 127.0.0.1:%d\r\n" % port
            evil = "Host: evil.example:%d\r\n" % port

            def request(head, lines, body=b""):
                return ("%s HTTP/1.1\r\n%s\r\n" % (head, lines)).encode() + body
            command = ("Content-Type: application/octet-stream\r\nContent-Length: %d\r\n"
                       % len(START))
            cases = [
                ("Host twice, its own first", request("GET /", host + evil), 400),
                ("Host twice, the same", request("GET /", host + host), 400),
                ("Origin twice, its own first", request(
                    "GET /events", host + "Origin: %s\r\nOrigin: http://evil.example\r\n" % own),
                 400),
                ("a command with Origin twice", request(
                    "POST /command", host + "Origin: %s\r\nOrigin: %s\r\n" % (own, own) + command,
                    START), 400),
                ("a rebound name", request("GET /", evil), 421),
                ("a stream for another origin",
                 request("GET /events", host + "Origin: http://evil.example\r\n"), 403),
                ("a command from another origin",
                 request("POST /command", host + "Origin: http://evil.example\r\n" + command,
                         START), 403),
            ]
            for what, data, status in cases:
                with self.subTest(what), serve.connect(data) as sock:
                    self.assertEqual(answer_then_end(sock), (status, True))
            self.assertEqual(self.device_received(), b"")


class ServeCommandFrames(OwnDevice):
    def test_only_whole_command_frames_pass_and_the_exit_stops_what_was_started(self):
        bad_end = START[:-1] + b"\x00"
        long_length = START[:2] + b"\x03" + START[3:]
        cases = [(b"", 400), (b"ARBITRARY BYTES", 413), (bytes.fromhex("DEADBEEF00FF"), 400),
                 (START + STOP, 413), (STOP + START, 413), (b"\x00" + STOP, 400),
                 (b"\x00" + START, 413), (START[:6], 400), (bad_end, 400), (long_length, 400),
                 (bytes([0xFA, 0xE4, 0x01, 0x00, 0x00, 0x5F]), 400), (bytes(7), 400),
                 (bytes([0xFA, 0xA5, 0x02, 0x00, 0x02, 0x05, 0x5F]), 400)]
        with self.serve() as serve:
            for body, status in cases:
                with self.subTest(body=body.hex()):
                    got, _, text = serve.command(body)
                    self.assertEqual(got, status, text)
                    self.assertTrue(text.strip(), "no reason given")
            self.assertEqual(self.device_received(), b"")
            # Any type and period that the library builds, and the stop.
            frames = [bytes([0xFA, 0xE5, 0x02, 0x00, t, ms, 0x5F]) for t, ms in ((0, 1), (7, 255))]
            for frame in frames + [STOP, START]:
                self.assertEqual(serve.command(frame)[0], 204)
            self.assertEqual(self.read_master(3 * len(START) + len(STOP)),
                             b"".join(frames) + STOP + START)
            # The last frame written started an upload: a hang-up stops it.
            status, out, err = serve.stop(signal.SIGHUP)
            self.assertEqual(status, 0, err)
            self.assertIn("stop-upload sent at exit", out)
            self.assertEqual(self.read_master(len(STOP)), STOP)

    def test_refused_bodies_leave_no_upload_on_record(self):
        with self.serve() as serve:
            for body in (b"\x00" + START[:6], START[:5] + STOP[:2]):
                self.assertEqual(serve.command(body)[0], 400)
            status, out, err = serve.stop(signal.SIGHUP)
            self.assertEqual(status, 0, err)
            self.assertNotIn("command:", out)
            self.assertNotIn("stop-upload sent at exit", out)
        self.assertEqual(self.device_received(), b"")


OLD = upload_frame(2, [100] * 47)  # what an earlier session asked for
NEW = upload_frame(2, [900] * 47)
PERIOD = 0.005


class StillStreaming(threading.Thread):
    """The master side of a pseudo-terminal as a transmitter that an earlier session left
    streaming: OLD every 5 ms, then after a stop-upload the few frames that were on their way
    (5 ms apart), then nothing. .received holds what reached it."""

    def __init__(self, test, fd, on_their_way=3):
        super().__init__(daemon=True)
        self.fd, self.on_their_way, self.received = fd, on_their_way, b""
        self.quiet, self.ended = threading.Event(), threading.Event()
        test.addCleanup(self.end)

    def end(self):
        """Ends it whether or not a stop-upload came, before its descriptor is closed."""
        self.ended.set()
        self.join(WAIT)

    def run(self):
        while STOP not in self.received and not self.ended.is_set():
            try:
                if select.select([self.fd], [], [], PERIOD)[0]:
                    self.received += os.read(self.fd, 4096)
                else:
                    os.write(self.fd, OLD)
            except (BlockingIOError, OSError):  # no host has the line open, or its buffer is full
                time.sleep(PERIOD)
        for _ in range(self.on_their_way):
            time.sleep(PERIOD)
            os.write(self.fd, OLD)
        self.quiet.set()


class ServeSessions(OwnDevice):
    """serve starts every session clean and never leaves the transmitter streaming."""

    def test_an_earlier_sessions_frames_are_stopped_and_never_relayed(self):
        slave = os.open(self.path, os.O_RDWR | os.O_NOCTTY)
        tty.setraw(slave)  # no echo of what it sends before serve opens the line
        os.close(slave)
        os.set_blocking(self.master, False)
        transmitter = StillStreaming(self, self.master)
        transmitter.start()
        with Serve(self.page, self.path) as serve:
            self.assertTrue(transmitter.quiet.wait(WAIT), "no stop-upload reached it")
            transmitter.end()
            self.assertTrue(transmitter.received.startswith(STOP), transmitter.received)
            self.assertRegex(serve.start[0], r"^stop-upload sent at start: FA E4 00 00 5F; "
                                             r"\d+ bytes still coming dropped$")
            page = EventStream(self, serve.port)
            page.expect("hello")
            os.set_blocking(self.master, True)
            os.write(self.master, NEW * 3)
            # The stream begins with what came after the clean start, not one byte before.
            self.assertEqual(page.read_bytes(len(NEW) * 3), NEW * 3)
            status, out, err = serve.stop()
        self.assertEqual(status, 0, err)
        self.assertNotIn("command:", out)  # serve asked for nothing itself

    def test_the_exit_stops_a_transmitter_that_streams_and_only_then(self):
        """What reaches the device after the clean start, and the exit's line, for each run."""
        frames = NEW * 5
        cases = [  # what happens, what the device gets, why the exit stops it (None: it doesn't)
            ("nothing asked", [], b"", None),
            ("bytes that form no upload frame", [("device", bytes(range(256)) * 4)], b"", None),
            ("frames that simply arrive", [("device", frames)], STOP, "upload frames were arriving"),
            ("a start with no answer", [("page", START)], START + STOP, "a start-upload went out"),
            ("a start and its stop", [("page", START), ("device", frames), ("page", STOP),
                                      ("device", NEW)], START + STOP, None),
            ("frames after the page's stop", [("page", START), ("page", STOP), ("wait", 0.2),
                                              ("device", frames)],
             START + STOP + STOP, "upload frames were arriving"),
        ]
        for what, steps, received, why in cases:
            with self.subTest(what), self.serve() as serve:
                page = EventStream(self, serve.port)
                page.expect("hello")
                for kind, data in steps:
                    if kind == "page":
                        self.assertEqual(serve.command(data)[0], 204)
                    elif kind == "device":
                        os.write(self.master, data)
                        self.assertEqual(page.read_bytes(len(data)), data)
                    else:
                        time.sleep(data)
                status, out, err = serve.stop(signal.SIGINT)
                self.assertEqual(status, 0, err)
                self.assertEqual(self.device_received(), received)
                if why is None:
                    self.assertIn("no stop-upload at exit", out)
                    self.assertNotIn("stop-upload sent at exit", out)
                else:
                    self.assertIn("stop-upload sent at exit: FA E4 00 00 5F (%s)" % why, out)


class ServeAfterAKilledServe(unittest.TestCase):
    def test_a_new_serve_stops_what_a_killed_one_left_streaming(self):
        with tempfile.TemporaryDirectory() as tmp, orvex_support.Simulator() as sim:
            page_dir = make_page(tmp)
            with Serve(page_dir, sim.path) as killed:
                self.assertEqual(killed.command(START)[0], 204)
                sim.out.wait_for("start-upload: type 2 every 5 ms")
                killed.process.kill()  # no stop-upload
                killed.process.wait(WAIT)
            self.assertGreater(bytes_arriving(sim.path), 0, "the upload should stream on")
            with Serve(page_dir, sim.path) as serve:
                self.assertRegex(sim.out.wait_for("stop-upload"), r"stop-upload: stopped after")
                status, out, err = serve.stop(signal.SIGINT)
            self.assertEqual(status, 0, err)
            self.assertEqual(bytes_arriving(sim.path), 0, "serve left the transmitter streaming")


class ServeLimits(OwnDevice):
    """Bodies, headers, connections and streams: each bounded, with its own page still served."""

    def page_answers(self, serve):
        return serve.request("GET", "/")[0] == 200

    def test_bodies_are_refused_before_they_are_read(self):
        with self.serve() as serve:
            before = serve.peak_kb()
            head = ("POST /command HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: %s\r\n"
                    "Content-Type: application/octet-stream\r\n" % (serve.port, serve.origin()))
            # A chunked body that never ends is answered at once, before any of it.
            with serve.connect((head + "Transfer-Encoding: chunked\r\n\r\n").encode()) as sock:
                chunk = b"100000\r\n" + bytes(0x100000) + b"\r\n"
                flood(sock, chunk, 256)  # up to 256 MB, if serve kept reading
                self.assertEqual(status_of(sock), 411)
            big = (head + "Content-Length: 1000000000\r\n\r\n").encode()
            self.assertEqual(serve.raw(big), 413)
            self.assertLess(serve.peak_kb() - before, 16 * 1024)
            self.assertTrue(self.page_answers(serve))
        self.assertEqual(self.device_received(), b"")

    def test_headers_are_bounded_in_size_and_count(self):
        with self.serve() as serve:
            before = serve.peak_kb()
            with serve.connect(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % serve.port) as sock:
                line = b"X-Flood: " + b"a" * 8192 + b"\r\n"
                flood(sock, line, 32 * 1024)  # 256 MB of header lines, if serve kept them
                self.assertEqual(status_of(sock), 431)
            many = b"".join(b"X-%d: 1\r\n" % k for k in range(100))
            self.assertEqual(serve.raw(b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n%s\r\n"
                                       % (serve.port, many)), 431)
            self.assertLess(serve.peak_kb() - before, 16 * 1024)
            self.assertTrue(self.page_answers(serve))

    def test_event_streams_are_capped_and_the_page_still_served(self):
        with self.serve() as serve:
            pages, refused = [], 0
            for _ in range(40):
                conn = http.client.HTTPConnection("127.0.0.1", serve.port, timeout=WAIT)
                conn.request("GET", "/events")
                response = conn.getresponse()
                if response.status == 200:
                    pages.append((conn, response))
                else:
                    self.assertEqual(response.status, 503)
                    refused += 1
                    conn.close()
            self.assertEqual((len(pages), refused), (8, 32))
            # Told that serve is busy, not that it is gone; HEAD asks without taking a stream.
            got, headers, text = serve.request("GET", "/events")
            self.assertEqual((got, headers.get("Orvex-Streams")), (503, "8"))
            self.assertIn(b"serve is busy: 8 pages have it open", text)
            self.assertEqual(serve.request("HEAD", "/events")[:2], (503, headers))
            # A page that closes its stream frees its slot within a second, on a silent device.
            conn, response = pages.pop()
            response.close()
            conn.close()
            serve.out.wait_for("page disconnected (7 open)", timeout=1.0)
            self.assertEqual(serve.request("HEAD", "/events")[0], 200)
            EventStream(self, serve.port).expect("hello")
            self.assertTrue(self.page_answers(serve))
            self.assertEqual(serve.command(START)[0], 204)
            self.assertEqual(self.read_master(len(START)), START)
            for conn, response in pages:
                response.close()
                conn.close()

    def test_a_flood_of_rebound_names_leaves_the_page_its_streams(self):
        with self.serve() as serve:
            page = EventStream(self, serve.port)
            page.expect("hello")
            # 50 names, 6 connections each, more than serve's 256: the flooding client keeps its
            # side of each open, serve closes its own once it has answered.
            flood_ = [serve.connect(b"GET / HTTP/1.1\r\nHost: evil%d.example:%d\r\n\r\n"
                                    % (k % 50, serve.port)) for k in range(300)]
            try:
                self.assertEqual({answer_then_end(sock, within=WAIT) for sock in flood_},
                                 {(421, True)})
                second = EventStream(self, serve.port)
                self.assertEqual(second.response.status, 200)
                second.expect("hello")
                os.write(self.master, b"still here")
                self.assertEqual([p.read_bytes(10) for p in (page, second)], [b"still here"] * 2)
            finally:
                for sock in flood_:
                    sock.close()

    def test_slow_and_half_sent_requests_are_closed_and_do_not_lock_the_page_out(self):
        with self.serve() as serve:
            request_line = b"GET / HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n" % serve.port
            half_sent = [serve.connect(request_line) for _ in range(200)]
            trickling = [serve.connect(request_line) for _ in range(33)]
            start = time.monotonic()
            self.assertTrue(self.page_answers(serve))
            self.assertEqual(serve.command(STOP)[0], 204)
            # A header line every second keeps a connection busy, not alive: each request has
            # a few seconds to come whole.
            open_ = set(trickling)
            while open_ and time.monotonic() - start < WAIT:
                time.sleep(1)
                for sock in list(open_):
                    try:
                        sock.sendall(b"X-Slow: 1\r\n")
                    except (BrokenPipeError, ConnectionResetError):
                        open_.discard(sock)
            self.assertEqual(len(open_), 0, "trickling connections still open")
            for sock in half_sent:
                self.assertIsNone(status_of(sock))
            for sock in half_sent + trickling:
                sock.close()

    def test_idle_connections_are_capped(self):
        soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
        count = 3000
        if soft < count + 100:
            resource.setrlimit(resource.RLIMIT_NOFILE, (min(hard, count + 100), hard))
            count = min(count, resource.getrlimit(resource.RLIMIT_NOFILE)[0] - 100)
        with self.serve() as serve:
            # 256 connections of its own page are served (each waits for a command's body); a
            # request on one more is told why it is refused.
            head = ("POST /command HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nOrigin: %s\r\n"
                    "Content-Type: application/octet-stream\r\nContent-Length: %d\r\n\r\n"
                    % (serve.port, serve.origin(), len(START))).encode()
            held = [serve.connect(head) for _ in range(256)]
            time.sleep(0.2)
            got, _, text = serve.request("GET", "/")
            self.assertEqual(got, 503, text)
            self.assertIn(b"connections", text)
            for sock in held:
                sock.close()
            # Connections that never ask do not: beyond 512, each new one takes the place of
            # the oldest of them, and the page is served at once.
            before = serve.peak_kb()
            idle = []
            try:
                for _ in range(count):
                    idle.append(serve.connect())
                time.sleep(0.5)
                self.assertLess(serve.descriptors(), 600)
                self.assertTrue(self.page_answers(serve))
                # Each connection's thread costs the sanitizers far more than serve itself.
                if not os.environ.get("ORVEX_SANITIZED"):
                    self.assertLess(serve.peak_kb() - before, 16 * 1024)
            finally:
                for sock in idle:
                    sock.close()
        self.assertEqual(self.device_received(), b"")


class ServeFiles(unittest.TestCase):
    def test_links_out_of_the_folder_and_odd_paths_are_refused(self):
        with tempfile.TemporaryDirectory() as tmp:
            page = make_page(tmp)
            os.symlink(os.path.join(tmp, "secret.txt"), os.path.join(page, "pw.txt"))
            os.symlink("/", os.path.join(page, "root"))
            os.symlink("app.js", os.path.join(page, "alias.js"))
            os.mkdir(os.path.join(page, "folder.js"))
            os.mkfifo(os.path.join(page, "pipe.js"))
            with Serve(page, "--simulate") as serve:
                cases = [("/pw.txt", 404), ("/root/etc/passwd", 404), ("/root/", 404),
                         ("/folder.js", 404), ("/pipe.js", 404), ("/index.html%00.js", 400),
                         ("/index.html%zz", 400), ("/index.html%0", 400),
                         ("/alias.js", 200), ("/%61pp.js", 200)]
                for path, status in cases:
                    with self.subTest(path=path):
                        got, headers, data = serve.request("GET", path)
                        self.assertEqual(got, status)
                        self.assertNotIn(SECRET, data)
                        self.assertNotIn(b"root:", data)
                        for name, value in headers.items():
                            self.assertNotIn("EXCEPTION", name.upper())
                            self.assertNotIn("basic_string", value)
                        if status == 200:
                            self.assertEqual(headers["Content-Type"], "text/javascript")

    def test_ranges_are_ignored_and_files_streamed(self):
        with tempfile.TemporaryDirectory() as tmp:
            page = make_page(tmp)
            big = os.path.join(page, "big.bin")
            with open(big, "wb") as f:
                f.truncate(100 * 1024 * 1024)
            with open(os.path.join(page, "some.txt"), "wb") as f:
                f.write(bytes(range(256)) * 300)
            with Serve(page, "--simulate") as serve:
                many = "bytes=" + ",".join(["0-"] * 1000)
                got, _, data = serve.request("GET", "/some.txt", headers={"Range": many})
                self.assertEqual((got, len(data)), (200, 256 * 300))
                before = serve.peak_kb()
                # Four downloads that each read a little and stall: the file is not in memory.
                slow = []
                for _ in range(4):
                    sock = serve.connect(b"GET /big.bin HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                                         % serve.port)
                    sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
                    sock.recv(4096)
                    slow.append(sock)
                time.sleep(0.5)
                self.assertLess(serve.peak_kb() - before, 32 * 1024)
                for sock in slow:  # with the rest unread: serve must not die of it
                    sock.close()
                self.assertEqual(serve.request("GET", "/some.txt")[0], 200)
                status, _, err = serve.stop()
                self.assertEqual(status, 0, err)


if __name__ == "__main__":
    orvex_support.main()
