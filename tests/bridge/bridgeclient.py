"""A small WebSocket client and the bridge as a child process, for the
bridge's tests and benchmark: raw sockets, so every byte of the handshake
and the frames is the test's to choose."""
import base64
import json
import os
import re
import select
import socket
import struct
import subprocess
import time


class Bridge:
    """`scrivel serve --port 0` with its log in a file; the port is read
    from its first line."""

    def __init__(self, scrivel, log_path, args=(), env=None):
        environment = dict(os.environ)
        environment.setdefault("SCRIVEL_INI", "/nonexistent/Scrivel.ini")
        environment.update(env or {})
        self.log_path = log_path
        self.log = open(log_path, "w+")
        self.process = subprocess.Popen([scrivel, "serve", "--port", "0", *args],
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=self.log, env=environment)
        self.port = None
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.process.poll() is None:
            m = re.search(r"listening on http://127\.0\.0\.1:(\d+)/", self.text())
            if m:
                self.port = int(m.group(1))
                break
            time.sleep(0.02)
        if self.port is None:
            self.stop()
            raise RuntimeError("the bridge did not start:\n" + self.text())

    def text(self):
        with open(self.log_path) as f:
            return f.read()

    def wait_for_log(self, pattern, timeout=30):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if re.search(pattern, self.text()):
                return True
            time.sleep(0.02)
        return False

    @property
    def origin(self):
        return f"http://127.0.0.1:{self.port}"

    def stop(self, sig=15, timeout=30):
        if self.process.poll() is None:
            self.process.send_signal(sig)
            try:
                self.process.wait(timeout)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.log.close()
        return self.process.returncode


def http_request(port, path="/", headers=None, method="GET", host=None, timeout=30):
    """One request on its own connection: (status, headers, body)."""
    lines = [f"{method} {path} HTTP/1.1", f"Host: {host if host is not None else f'127.0.0.1:{port}'}",
             "Connection: close"]
    for k, v in (headers or {}).items():
        lines.append(f"{k}: {v}")
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as s:
        s.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        data = b""
        while True:
            chunk = s.recv(65536)
            if not chunk:
                break
            data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    status_line, *header_lines = head.decode("latin-1").split("\r\n")
    fields = {}
    for h in header_lines:
        k, _, v = h.partition(":")
        fields[k.strip().lower()] = v.strip()
    return int(status_line.split()[1]), fields, body


class Closed(Exception):
    def __init__(self, code):
        super().__init__(f"closed with {code}")
        self.code = code


class WebSocket:
    """A client of one connection: the upgrade, masked frames out, whole
    messages in."""

    def __init__(self, port, origin=None, host=None, path="/v1", timeout=30):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=timeout)
        key = base64.b64encode(os.urandom(16)).decode()
        lines = [f"GET {path} HTTP/1.1", f"Host: {host if host is not None else f'127.0.0.1:{port}'}",
                 "Upgrade: websocket", "Connection: Upgrade", f"Sec-WebSocket-Key: {key}",
                 "Sec-WebSocket-Version: 13"]
        if origin:
            lines.append(f"Origin: {origin}")
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(1)
            if not chunk:
                break
            head += chunk
        self.status = int(head.split(b" ", 2)[1]) if head else 0
        self.buffer = b""
        self.next_id = 1

    def send_frame(self, opcode, payload, fin=True):
        mask = os.urandom(4)
        n = len(payload)
        header = bytes([(0x80 if fin else 0) | opcode])
        if n < 126:
            header += bytes([0x80 | n])
        elif n < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", n)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload)) if n < 65536 else \
            (int.from_bytes(payload, "big") ^ int.from_bytes((mask * (n // 4 + 1))[:n], "big")
             ).to_bytes(n, "big")
        data = header + mask + masked
        # In pieces, stopping once the bridge answers: it closes a connection
        # as soon as a frame's header shows it too large, and what it sent
        # then must still be read.
        for start in range(0, len(data), 1 << 16):
            if start > 0 and select.select([self.sock], [], [], 0)[0]:
                return False
            try:
                self.sock.sendall(data[start:start + (1 << 16)])
            except (BrokenPipeError, ConnectionResetError):
                return False
        return True

    def send_text(self, text):
        self.send_frame(0x1, text.encode())

    def _read(self, n, deadline):
        while len(self.buffer) < n:
            left = deadline - time.monotonic()
            if left <= 0:
                raise TimeoutError("no message in time")
            ready, _, _ = select.select([self.sock], [], [], left)
            if not ready:
                continue
            try:
                chunk = self.sock.recv(65536)
            except ConnectionResetError:
                chunk = b""
            if not chunk:
                raise Closed(None)
            self.buffer += chunk
        out, self.buffer = self.buffer[:n], self.buffer[n:]
        return out

    def receive(self, timeout=30):
        """The next text message as JSON; raises Closed with the close code."""
        deadline = time.monotonic() + timeout
        message = b""
        while True:
            b0, b1 = self._read(2, deadline)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._read(2, deadline))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._read(8, deadline))[0]
            payload = self._read(n, deadline)
            opcode = b0 & 0x0F
            if opcode == 0x8:
                raise Closed(struct.unpack(">H", payload[:2])[0] if len(payload) >= 2 else None)
            if opcode == 0x9:
                self.send_frame(0xA, payload)
                continue
            if opcode == 0xA:
                continue
            message += payload
            if b0 & 0x80:
                return json.loads(message)

    def request(self, op, timeout=30, **args):
        """Sends one request and returns its reply; events that come
        before it are kept in self.events."""
        rid = self.next_id
        self.next_id += 1
        self.send_text(json.dumps({"id": rid, "op": op, **args}))
        return self.reply(rid, timeout)

    events = None

    def reply(self, rid, timeout=30):
        if self.events is None:
            self.events = []
        while True:
            m = self.receive(timeout)
            if "event" in m:
                self.events.append(m)
            elif m.get("id") == rid:
                return m
            else:
                raise AssertionError(f"a reply out of order: {m}")

    def close(self):
        if self.sock.fileno() < 0:
            return
        try:
            self.send_frame(0x8, struct.pack(">H", 1000))
        except OSError:
            pass
        self.sock.close()
