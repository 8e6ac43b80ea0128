#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A WebSocket client as small as the gateway's tests need, on the standard library: it speaks as
a browser does (masked frames, an Origin), and as a hostile one may (any origin, any frame)."""

import base64
import os
import socket
import struct


class Closed(Exception):
    pass


class WebSocket:
    def __init__(self, port, host="127.0.0.1", origin="same", path="/swap", timeout=5.0,
                 source=None):
        """`source`: the loopback address to come from, as another machine of the room."""
        self.sock = socket.create_connection((host, port), timeout=timeout,
                                             source_address=(source, 0) if source else None)
        key = base64.b64encode(os.urandom(16)).decode()
        hostport = f"{host}:{port}"
        lines = [f"GET {path} HTTP/1.1", f"Host: {hostport}", "Upgrade: websocket",
                 "Connection: Upgrade", f"Sec-WebSocket-Key: {key}", "Sec-WebSocket-Version: 13"]
        if origin == "same":
            lines.append(f"Origin: http://{hostport}")
        elif origin is not None:
            lines.append(f"Origin: {origin}")
        self.sock.sendall(("\r\n".join(lines) + "\r\n\r\n").encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise Closed("closed during the handshake")
            head += chunk
        head, self._buffer = head.split(b"\r\n\r\n", 1)
        self.status = int(head.split(b" ", 2)[1])
        self.closed = self.status != 101

    def send_frame(self, payload, opcode=2, fin=True):
        """One masked frame, as a browser sends."""
        header = bytes([(0x80 if fin else 0) | opcode])
        n = len(payload)
        if n < 126:
            header += bytes([0x80 | n])
        elif n < 65536:
            header += bytes([0x80 | 126]) + struct.pack(">H", n)
        else:
            header += bytes([0x80 | 127]) + struct.pack(">Q", n)
        mask = os.urandom(4)
        masked = bytes(b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.sendall(header + mask + masked)

    def send(self, payload):
        self.send_frame(payload, 2)

    def send_text(self, text):
        self.send_frame(text.encode(), 1)

    def _read(self, n):
        while len(self._buffer) < n:
            chunk = self.sock.recv(65536)
            if not chunk:
                raise Closed("the gateway closed the connection")
            self._buffer += chunk
        out, self._buffer = self._buffer[:n], self._buffer[n:]
        return out

    def receive(self, timeout=5.0):
        """The next message as (opcode, payload): 1 text, 2 binary; Closed at a close frame."""
        self.sock.settimeout(timeout)
        while True:
            b0, b1 = self._read(2)
            n = b1 & 0x7F
            if n == 126:
                n = struct.unpack(">H", self._read(2))[0]
            elif n == 127:
                n = struct.unpack(">Q", self._read(8))[0]
            payload = self._read(n)
            opcode = b0 & 0x0F
            if opcode == 8:
                self.closed = True
                raise Closed(f"a close frame {payload[:2].hex()}")
            if opcode == 9:
                self.send_frame(payload, 10)
                continue
            if opcode in (1, 2):
                return opcode, payload

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass
