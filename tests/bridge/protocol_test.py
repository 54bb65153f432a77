#!/usr/bin/env python3
"""The browser bridge over raw sockets: who may connect, the frames, every
request with its replies and errors, the pad held by one connection at a
time, and the bridge serving on after each refusal.

    protocol_test.py SCRIVEL [unittest options]
"""
import base64
import json
import os
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from bridgeclient import Bridge, Closed, WebSocket, http_request  # noqa: E402

SCRIVEL = None
APP = "https://app.example"


def png_size(data):
    """Width and height of a PNG that decodes: the chunks check out and the
    pixel data inflates to the size its header gives."""
    assert data[:8] == b"\x89PNG\r\n\x1a\n", "no PNG signature"
    pos, idat, header = 8, b"", None
    while pos < len(data):
        n, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + n]
        crc, = struct.unpack(">I", data[pos + 8 + n:pos + 12 + n])
        assert zlib.crc32(kind + body) == crc, f"bad CRC in {kind}"
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + n
    width, height, depth, colour = header[:4]
    channels = {0: 1, 2: 3, 3: 1, 4: 2, 6: 4}[colour]
    row = (width * channels * depth + 7) // 8
    assert len(zlib.decompress(idat)) == height * (1 + row)
    return width, height


def make_png(width, height, dark):
    """A grey PNG in which the pixels dark(x, y) says are black."""
    def chunk(kind, body):
        return struct.pack(">I", len(body)) + kind + body + struct.pack(
            ">I", zlib.crc32(kind + body))
    rows = b"".join(b"\0" + bytes(0 if dark(x, y) else 255 for x in range(width))
                    for y in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


class BridgeCase(unittest.TestCase):
    """One bridge for the class, with an extra allowed origin."""
    args = ("--allow-origin", APP)
    env = {}

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.bridge = Bridge(SCRIVEL, os.path.join(cls.folder.name, "serve.log"), cls.args,
                            cls.env)
        cls.port = cls.bridge.port

    @classmethod
    def tearDownClass(cls):
        status = cls.bridge.stop()
        cls.folder.cleanup()
        assert status == 0, f"the bridge ended with {status}"

    def connect(self, origin=None, **kw):
        ws = WebSocket(self.port, origin or self.bridge.origin, **kw)
        self.assertEqual(ws.status, 101)
        self.addCleanup(ws.close)
        return ws

    def assertServing(self):
        ws = self.connect()
        self.assertTrue(ws.request("hello", protocol=1)["ok"])
        ws.close()

    def assertError(self, reply, code, rid="any"):
        self.assertFalse(reply["ok"], reply)
        self.assertEqual(reply["error"]["code"], code, reply)
        self.assertTrue(reply["error"]["message"])
        if rid != "any":
            self.assertEqual(reply["id"], rid)


class WhoMayConnect(BridgeCase):
    def test_http_routes(self):
        for path, status, kind in [
            ("/", 200, "text/html"),
            ("/scrivel.js", 200, "text/javascript"),
            ("/v1/info", 200, "application/json"),
            ("/v1", 404, None),
            ("/scrivel.d.ts", 404, None),
            ("/../etc/passwd", 404, None),
            ("/index.html", 404, None),
        ]:
            with self.subTest(path=path):
                got, headers, body = http_request(self.port, path)
                self.assertEqual(got, status)
                self.assertEqual(headers.get("cache-control"), "no-store")
                if kind:
                    self.assertTrue(headers["content-type"].startswith(kind))
        _, _, body = http_request(self.port, "/v1/info")
        info = json.loads(body)
        self.assertEqual((info["name"], info["protocol"]), ("scrivel", 1))
        self.assertRegex(info["version"], r"^\d+\.\d+\.\d+$")
        _, _, js = http_request(self.port, "/scrivel.js")
        self.assertIn(b"export async function connect", js)

    def test_host_must_name_the_bridge(self):
        p = self.port
        for host, status in [
            (f"127.0.0.1:{p}", 200), (f"localhost:{p}", 200), (f"[::1]:{p}", 200),
            (f"LocalHost:{p}", 200),
            ("evil.example", 403), (f"evil.example:{p}", 403), ("127.0.0.1", 403),
            (f"127.0.0.1:{p + 1}", 403), (f"localhost.evil.example:{p}", 403), ("", 403),
        ]:
            with self.subTest(host=host):
                got, headers, _ = http_request(self.port, "/", host=host)
                self.assertEqual(got, status)
                self.assertEqual(headers.get("cache-control"), "no-store")
                ws = WebSocket(self.port, self.bridge.origin, host=host)
                self.assertEqual(ws.status, 101 if status == 200 else 403)
                ws.close()
        self.assertTrue(self.bridge.wait_for_log(r"refused a request for Host 'evil\.example"))
        self.assertServing()

    def test_origin_must_be_allowed(self):
        p = self.port
        for origin, status in [
            (f"http://127.0.0.1:{p}", 101), (f"http://localhost:{p}", 101),
            (f"http://[::1]:{p}", 101), (APP, 101),
            ("https://evil.example", 403), (f"{APP}:443", 403), (f"{APP}/", 403),
            ("http://app.example", 403), (f"https://127.0.0.1:{p}", 403),
            (f"http://127.0.0.1:{p + 1}", 403), ("null", 403), (None, 403),
        ]:
            with self.subTest(origin=origin):
                ws = WebSocket(self.port, origin)
                self.assertEqual(ws.status, status)
                ws.close()
        self.assertTrue(self.bridge.wait_for_log(r"refused a connection from origin "
                                                 r"'https://evil\.example' \(403\)"))
        self.assertTrue(self.bridge.wait_for_log(r"from origin '\(none\)' \(403\)"))
        ws = WebSocket(self.port, self.bridge.origin, path="/other")
        self.assertEqual(ws.status, 404)
        self.assertServing()

    def test_info_may_be_read_by_allowed_origins(self):
        for origin, allowed in [(APP, True), ("https://evil.example", False)]:
            with self.subTest(origin=origin):
                _, headers, _ = http_request(self.port, "/v1/info", {"Origin": origin})
                self.assertEqual(headers.get("access-control-allow-origin"),
                                 origin if allowed else None)

    def test_ninth_connection_gets_503(self):
        sockets = [self.connect() for _ in range(8)]
        ninth = WebSocket(self.port, self.bridge.origin)
        self.assertEqual(ninth.status, 503)
        ninth.close()
        self.assertTrue(self.bridge.wait_for_log(r"8 are open \(503\)"))
        sockets[0].close()
        # Once the bridge has seen the first one go, a place is free again.
        deadline = time.monotonic() + 30
        while True:
            again = WebSocket(self.port, self.bridge.origin)
            if again.status == 101 or time.monotonic() > deadline:
                break
            again.close()
            time.sleep(0.05)
        self.assertEqual(again.status, 101)
        again.close()
        for s in sockets[1:]:
            s.close()


class Frames(BridgeCase):
    def test_frames_closing_the_connection(self):
        big = json.dumps({"id": 1, "op": "set", "hex": "00" * (2 << 20) + "0"}).encode()
        self.assertGreater(len(big), 4 << 20)
        for name, send, code in [
            ("over 4 MiB", lambda ws: ws.send_frame(0x1, big), 1009),
            ("over 4 MiB in pieces", lambda ws: (ws.send_frame(0x1, big[:3 << 20], fin=False),
                                                 ws.send_frame(0x0, big[3 << 20:])), 1009),
            ("binary", lambda ws: ws.send_frame(0x2, b'{"id":1,"op":"hello"}'), 1003),
        ]:
            with self.subTest(frame=name):
                ws = self.connect()
                send(ws)
                with self.assertRaises(Closed) as closed:
                    ws.receive()
                self.assertEqual(closed.exception.code, code)
                self.assertServing()

    def test_a_frame_of_4_mib_is_read(self):
        ws = self.connect()
        text = json.dumps({"id": 7, "op": "set", "hex": "zz"})
        text += " " * ((4 << 20) - len(text))
        ws.send_text(text)
        self.assertError(ws.receive(), "bad-request", 7)

    def test_frames_that_are_not_requests(self):
        deep = "[" * 100000 + "]" * 100000
        for frame, rid in [
            ("not json", None), ("", None), ("{", None), ('{"id": 1,}', None),
            ("[1, 2]", None), ('"text"', None), ("42", None), ("null", None),
            ('{"op": "hello", "protocol": 1}', None), ('{"id": true, "op": "hello"}', None),
            ('{"id": null, "op": "hello"}', None), ('{"id": [1], "op": "hello"}', None),
            ('{"id": {"a": 1}, "op": "hello"}', None),
            ('{"id": "x", "op": "fly"}', "x"), ('{"id": 3}', 3), ('{"id": 4, "op": 5}', 4),
            ('{"id": 2.5, "op": "HELLO"}', 2.5),
            ('{"id": 5, "op": "hello"}', 5), ('{"id": 6, "op": "hello", "protocol": 2}', 6),
            ('{"id": 8, "op": "get"}', 8), ('{"id": 9, "op": "get", "format": "gif"}', 9),
            ('{"id": 10, "op": "get", "format": "png", "width": -1}', 10),
            ('{"id": 11, "op": "get", "format": "iso", "edition": 2010}', 11),
            ('{"id": 12, "op": "get", "format": "hex", "encryption": 1}', 12),
            ('{"id": 13, "op": "get", "format": "hex", "key": "abc"}', 13),
            ('{"id": 14, "op": "set"}', 14), ('{"id": 15, "op": "set", "hex": 5}', 15),
            ('{"id": 16, "op": "open", "simulate": "bluetooth"}', 16),
            ('{"id": 17, "op": "lcd"}', 17), ('{"id": 18, "op": "lcd", "cmd": "beep"}', 18),
            ('{"id": 19, "op": "lcd", "cmd": "window", "x": 0, "y": 0, "width": 8}', 19),
            ('{"id": 20, "op": "lcd", "cmd": "mode", "mode": 9}', 20),
            ('{"id": 21, "op": "lcd", "cmd": "image", "png": "***"}', 21),
            ('{"id": 22, "op": "lcd", "cmd": "text", "text": ""}', 22),
            ('{"id": 23, "op": "lcd", "cmd": "refresh", "x": 0, "y": 0, "width": 32767, '
             '"height": 1, "mode": 0}', 23),
            ('{"id": 24, "op": "get", "format": "png", "pen": 1.5}', 24),
            (deep, None),
        ]:
            with self.subTest(frame=frame[:60]):
                ws = self.connect()
                ws.send_text(frame)
                self.assertError(ws.receive(), "bad-request", rid)
                # The connection stays open.
                self.assertTrue(ws.request("hello", protocol=1)["ok"])
                ws.close()

    def test_replies_come_in_request_order(self):
        ws = self.connect()
        frames = []
        for i in range(40):
            frames.append(json.dumps({"id": i, "op": ["hello", "stats", "fly", "get"][i % 4],
                                      "protocol": 1, "format": "hex"}))
            if i % 7 == 0:
                frames.append("garbage")
        for f in frames:
            ws.send_text(f)
        ids = [ws.receive()["id"] for _ in frames]
        expected = [json.loads(f)["id"] if f != "garbage" else None for f in frames]
        self.assertEqual(ids, expected)


class Requests(BridgeCase):
    def test_without_a_pad(self):
        ws = self.connect()
        hello = ws.request("hello", protocol=1)
        self.assertEqual(hello["protocol"], 1)
        self.assertRegex(hello["server"], r"^scrivel \d+\.\d+\.\d+$")
        for op, args in [("close", {}), ("clear", {}), ("stats", {}), ("get", {"format": "hex"}),
                         ("get", {"format": "png"}), ("lcd", {"cmd": "clear"})]:
            with self.subTest(op=op, args=args):
                self.assertError(ws.request(op, **args), "not-open")
        bad = ws.request("set", hex="0102")
        self.assertError(bad, "bad-request")
        self.assertError(ws.request("set", hex="0g"), "bad-request")

    def test_a_configured_pad_that_does_not_open(self):
        ini = os.path.join(self.folder.name, "missing.ini")
        with open(ini, "w") as f:
            f.write("[Tablet]\nTabletType=0\nTabletPortPath=/nonexistent/ttyPad\n")
        bridge = Bridge(SCRIVEL, os.path.join(self.folder.name, "missing.log"),
                        env={"SCRIVEL_INI": ini})
        try:
            ws = WebSocket(bridge.port, bridge.origin)
            reply = ws.request("open")
            self.assertError(reply, "pad")
            self.assertIn("/nonexistent/ttyPad", reply["error"]["message"])
            # The control's own reason: its kind, and the path it tried.
            self.assertEqual(reply["error"].get("reason"), "not-found")
            self.assertIn("not found", reply["error"]["message"])
            self.assertError(ws.request("close"), "not-open")
            ws.close()
        finally:
            self.assertEqual(bridge.stop(), 0)


def hex_of_record(strokes):
    """The signature string of strokes, made by the tool itself."""
    body = json.dumps({"strokes": strokes})
    out = subprocess.run([SCRIVEL, "encode"], input=body, capture_output=True, text=True,
                         env={**os.environ, "SCRIVEL_INI": "/nonexistent/Scrivel.ini"})
    assert out.returncode == 0, out.stderr
    return out.stdout.strip()


class SignatureWithoutPad(BridgeCase):
    STROKES = [[[100, 100, 0, 0], [400, 300, 0, 0], [800, 200, 0, 0]],
               [[900, 900, 0, 0], [1200, 950, 0, 0]]]

    def test_set_then_every_format(self):
        ws = self.connect()
        hexed = hex_of_record(self.STROKES)
        self.assertEqual(ws.request("set", hex=hexed)["points"], 5)
        self.assertEqual(ws.request("get", format="hex")["data"], hexed)
        self.assertEqual([[p[:2] for p in s] for s in ws.request("get", format="strokes")["data"]],
                         [[p[:2] for p in s] for s in self.STROKES])
        svg = ws.request("get", format="svg")["data"]
        self.assertTrue(svg.startswith("<?xml") or svg.startswith("<svg"), svg[:40])
        self.assertEqual(svg.count("<path"), 2)
        png = base64.b64decode(ws.request("get", format="png", width=300, height=200)["data"])
        self.assertEqual(png_size(png), (300, 200))
        bmp = base64.b64decode(ws.request("get", format="bmp", width=64, height=32)["data"])
        self.assertEqual(bmp[:2], b"BM")
        self.assertEqual(struct.unpack("<ii", bmp[18:26]), (64, 32))
        for edition in (2007, 2014):
            with self.subTest(edition=edition):
                iso = base64.b64decode(ws.request("get", format="iso", edition=edition)["data"])
                self.assertEqual(iso[:4], b"SDI\0")
        self.assertError(ws.request("get", format="png", width=16384, height=16384),
                         "too-large")
        # Each connection has its own: another one has nothing loaded.
        other = self.connect()
        self.assertError(other.request("get", format="hex"), "not-open")

    def test_enciphered_record_and_the_key_stays_secret(self):
        ws = self.connect()
        key = "00112233445566778899AABBCCDDEEFF"
        ws.request("set", hex=hex_of_record(self.STROKES))
        sealed = ws.request("get", format="hex", encryption="des", key=key)["data"]
        self.assertNotEqual(sealed, ws.request("get", format="hex")["data"])
        # The plain record stays as it was: the options were the request's.
        self.assertEqual(ws.request("get", format="hex")["data"], hex_of_record(self.STROKES))
        self.assertEqual(ws.request("set", hex=sealed, encryption=1, key=key)["points"], 5)
        compact = ws.request("get", format="hex", compression=2)["data"]
        self.assertNotEqual(compact, hex_of_record(self.STROKES))
        self.assertGreater(ws.request("set", hex=compact, compression=2)["points"], 0)
        wrong = ws.request("set", hex=sealed, encryption=1, key="FFEEDDCCBBAA9988")
        self.assertError(wrong, "bad-request")
        self.assertNotIn(key.lower(), json.dumps(wrong).lower())
        self.assertNotIn(key, self.bridge.text())
        self.assertNotIn(sealed[:32], self.bridge.text())


class PadHeldByOneConnection(BridgeCase):
    def test_busy_until_the_holder_goes(self):
        a = self.connect()
        opened = a.request("open", simulate="serial")
        self.assertTrue(opened["ok"], opened)
        self.assertEqual(opened["transport"], "serial")
        self.assertTrue(opened["device"])
        self.assertGreater(opened["width"], 0)
        self.assertEqual(a.request("open", simulate="serial")["device"], opened["device"])
        b = self.connect()
        self.assertError(b.request("open", simulate="tcp"), "busy")
        self.assertError(b.request("clear"), "not-open")
        a.close()
        # The pad is released once the bridge has seen the holder go.
        deadline = time.monotonic() + 30
        while True:
            reply = b.request("open", simulate="tcp")
            if reply["ok"] or time.monotonic() > deadline:
                break
            self.assertError(reply, "busy")
            time.sleep(0.05)
        self.assertTrue(reply["ok"], reply)
        self.assertEqual(reply["transport"], "tcp")
        self.assertTrue(self.bridge.wait_for_log(r"connection \d+ released the pad"))
        self.assertTrue(b.request("close")["ok"])
        self.assertError(b.request("close"), "not-open")

    def test_events_go_to_the_holder_and_add_up_to_the_strokes(self):
        holder, other = self.connect(), self.connect()
        self.assertTrue(holder.request("open", simulate="serial")["ok"])
        events = holder.events
        # The built-in signature has four strokes.
        while sum(e["event"] == "strokeEnded" for e in events) < 4:
            events.append(holder.receive(timeout=60))
        strokes = holder.request("get", format="strokes")["data"]
        received = [[] for _ in strokes]
        for e in events:
            if e["event"] == "points":
                self.assertTrue(e["points"])
                for x, y, t, p, k in e["points"]:
                    received[k].append([x, y, t, p])
        self.assertEqual(received, strokes)
        ended = [(e["stroke"], e["points"]) for e in events if e["event"] == "strokeEnded"]
        self.assertEqual(ended, [(k, len(s)) for k, s in enumerate(strokes)])
        kinds = [e["event"] for e in events]
        self.assertEqual(kinds.count("penDown"), kinds.count("penUp"))
        self.assertLess(kinds.index("penDown"), kinds.index("points"))
        # The other connection was sent nothing.
        self.assertTrue(other.request("hello", protocol=1)["ok"])
        self.assertEqual(other.events, [])
        # Clear removes the strokes.
        self.assertTrue(holder.request("clear")["ok"])
        self.assertEqual(holder.request("get", format="strokes")["data"], [])

    def test_every_transport_and_the_pad_ops(self):
        for transport in ("serial", "hid", "tcp", "usb"):
            with self.subTest(transport=transport):
                ws = self.connect()
                opened = ws.request("open", simulate=transport)
                self.assertTrue(opened["ok"], opened)
                self.assertEqual(opened["transport"], transport)
                stats = ws.request("stats")
                self.assertIn("pointsReceived", stats)
                self.assertTrue(ws.request("clear")["ok"])
                self.assertTrue(ws.request("get", format="hex")["ok"])
                self.assertTrue(ws.request("close")["ok"])
                ws.close()

    def test_lcd_commands_on_the_simulated_pad(self):
        ws = self.connect()
        self.assertTrue(ws.request("open", simulate="serial")["ok"])
        # After the simulated signature: an LCD reply that comes while the pad
        # streams points is not always taken as one (reported, not the
        # bridge's to mend).
        events = ws.events
        while sum(e["event"] == "strokeEnded" for e in events) < 4:
            events.append(ws.receive(timeout=60))
        png = make_png(16, 8, lambda x, y: x == y)
        self.assertEqual(png_size(png), (16, 8))
        for cmd, args in [
            ("clear", {}),
            ("window", {"x": 0, "y": 0, "width": 64, "height": 32}),
            ("refresh", {"x": 0, "y": 0, "width": 64, "height": 32, "mode": 1}),
            ("mode", {"mode": 2}),
            ("image", {"png": base64.b64encode(png).decode(), "x": 8, "y": 4}),
            ("text", {"text": "Sign here", "x": 0, "y": 0}),
        ]:
            with self.subTest(cmd=cmd):
                reply = ws.request("lcd", cmd=cmd, **args)
                if cmd == "text" and not reply["ok"] and "without" in reply["error"]["message"]:
                    continue  # a tool built without Qt draws no text
                self.assertTrue(reply["ok"], reply)
                self.assertTrue(reply["confirmed"], cmd)
        self.assertError(ws.request("lcd", cmd="image", png=base64.b64encode(b"GIF89a").decode()),
                         "bad-request")


class Shutdown(unittest.TestCase):
    def test_signals_end_it_cleanly(self):
        for sig in (2, 15):
            with self.subTest(signal=sig), tempfile.TemporaryDirectory() as folder:
                bridge = Bridge(SCRIVEL, os.path.join(folder, "serve.log"))
                ws = WebSocket(bridge.port, bridge.origin)
                self.assertTrue(ws.request("open", simulate="serial")["ok"])
                self.assertEqual(bridge.stop(sig), 0)
                self.assertIn("stopped", bridge.text())
                ws.close()

    def test_refuses_bad_settings(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        bad_port = os.path.join(folder.name, "port.ini")
        with open(bad_port, "w") as f:
            f.write("[Bridge]\nBridgePort=http\n")
        bad_origin = os.path.join(folder.name, "origin.ini")
        with open(bad_origin, "w") as f:
            f.write("[Bridge]\nAllowedOrigins=https://a.example, app.example\n")
        for args, env in [
            ([], {"SCRIVEL_INI": bad_port}),
            ([], {"SCRIVEL_INI": bad_origin}),
            (["--allow-origin", "https://app.example/"], {}),
            (["--allow-origin", "*"], {}),
            (["--port", "70000"], {}),
            (["--listen", "not-an-address"], {}),
        ]:
            with self.subTest(args=args):
                out = subprocess.run([SCRIVEL, "serve", *args], capture_output=True, text=True,
                                     timeout=60, env={**os.environ,
                                                      "SCRIVEL_INI": "/nonexistent/Scrivel.ini",
                                                      **env})
                self.assertIn(out.returncode, (1, 2))
                self.assertTrue(out.stderr)

    def test_origins_and_port_from_the_configuration(self):
        with tempfile.TemporaryDirectory() as folder:
            ini = os.path.join(folder, "Scrivel.ini")
            with open(ini, "w") as f:
                f.write("[Bridge]\nAllowedOrigins = https://a.example, https://b.example:8443\n")
            bridge = Bridge(SCRIVEL, os.path.join(folder, "serve.log"),
                            env={"SCRIVEL_INI": ini})
            try:
                for origin, status in [("https://a.example", 101),
                                       ("https://b.example:8443", 101),
                                       ("https://b.example", 403)]:
                    ws = WebSocket(bridge.port, origin)
                    self.assertEqual(ws.status, status, origin)
                    ws.close()
            finally:
                self.assertEqual(bridge.stop(), 0)


if __name__ == "__main__":
    SCRIVEL = sys.argv.pop(1)
    unittest.main()
