# SPDX-License-Identifier: GPL-2.0-or-later
"""Many players speaking kalvor-web's socket from one process, as the page's game would: each logs
in, answers every deal's roll call and the deal itself, and notes when each record came. Not 200
browsers: the gateway's side of 200 players."""

import base64
import heapq
import os
import random
import selectors
import socket
import struct
import subprocess
import time
from kalvor_swap import (AFTER_START, DEAL, END_BODY, END_RECIPIENT, END_SENDER, LOGIN_ACCEPTED,
                         LOST_LINE, NO_ANSWER, ROLL_CALL, SERVER, START, VERDICTS, answer, kind,
                         no_answer_claim, only, read_deal, record)


def parse(message):
    """(sender, recipient, body) of a message that holds one whole record, as the gateway sends
    it: split at the first end of the sender and of the recipient."""
    if message[:2] != START + AFTER_START or message[-1:] != END_BODY:
        return None
    head, _, rest = message[2:-1].partition(END_SENDER)
    to, _, body = rest.partition(END_RECIPIENT)
    return head, to, body


class Player:
    """One socket; messages it is sent are parsed as they come."""

    def __init__(self, port, name, source=None, sock=None):
        self.name = name
        # Each from a loopback address of its own, as each from a machine of the room.
        self.sock = sock or self.connect(port, source)
        if sock is None:
            self.sock.sendall(self.upgrade(port))
        self._upgraded()

    @staticmethod
    def connect(port, source):
        return socket.create_connection(("127.0.0.1", port), timeout=10,
                                        source_address=(source, 0) if source else None)

    @staticmethod
    def upgrade(port):
        key = base64.b64encode(os.urandom(16)).decode()
        return (f"GET /swap HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n"
                f"Origin: http://127.0.0.1:{port}\r\nUpgrade: websocket\r\n"
                f"Connection: Upgrade\r\nSec-WebSocket-Key: {key}\r\n"
                "Sec-WebSocket-Version: 13\r\n\r\n").encode()

    @classmethod
    def all_at_once(cls, port, names, sources=None):
        """Every connection opened and its upgrade asked before any answer is read, as a class
        that clicks together (each from its address in `sources`, when given); a player refused
        has the gateway's first line in `refusal`."""
        socks = [cls.connect(port, sources[i] if sources else None) for i in range(len(names))]
        for s in socks:
            s.sendall(cls.upgrade(port))
        players = []
        for name, s in zip(names, socks):
            try:
                players.append(cls(port, name, sock=s))
            except ConnectionError as e:
                p = cls.__new__(cls)
                p.name, p.sock, p.refusal, p.closed = name, s, str(e) or "closed", True
                players.append(p)
        return players

    def _upgraded(self):
        self.refusal = ""
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("closed during the handshake")
            head += chunk
        head, self.buffer = head.split(b"\r\n\r\n", 1)
        if not head.startswith(b"HTTP/1.1 101"):
            raise ConnectionError(head.split(b"\r\n")[0].decode())
        self.sock.setblocking(False)
        self.closed = False
        self.heard = []   # (time, sender, recipient, body)
        self.texts = []   # the gateway's words (a swap-file failure)
        self.sent = []    # (time, body)

    def send(self, recipient, body):
        payload = record(self.name, recipient, body)
        mask = os.urandom(4)
        frame = bytes([0x82, 0x80 | len(payload)]) + mask + bytes(
            b ^ mask[i % 4] for i, b in enumerate(payload))
        self.sock.setblocking(True)
        self.sock.sendall(frame)
        self.sock.setblocking(False)
        self.sent.append((time.monotonic(), body))

    def readable(self):
        """Takes what the socket has; the whole messages it completes, parsed."""
        try:
            data = self.sock.recv(1 << 16)
        except BlockingIOError:
            return []
        except OSError:
            data = b""
        if not data:
            self.closed = True
            return []
        now = time.monotonic()
        self.buffer += data
        got = []
        while len(self.buffer) >= 2:
            b0, b1 = self.buffer[0], self.buffer[1]
            n, at = b1 & 0x7F, 2
            if n == 126:
                if len(self.buffer) < 4:
                    break
                n, at = struct.unpack(">H", self.buffer[2:4])[0], 4
            elif n == 127:
                if len(self.buffer) < 10:
                    break
                n, at = struct.unpack(">Q", self.buffer[2:10])[0], 10
            if len(self.buffer) < at + n:
                break
            payload, self.buffer = self.buffer[at:at + n], self.buffer[at + n:]
            opcode = b0 & 0x0F
            if opcode == 2:
                r = parse(payload)
                if r:
                    self.heard.append((now, *r))
                    got.append(r)
            elif opcode == 1:
                self.texts.append(payload)
            elif opcode == 8:
                self.closed = True
            elif opcode == 9:
                mask = os.urandom(4)
                self.sock.setblocking(True)
                self.sock.sendall(bytes([0x8A, 0x80 | len(payload)]) + mask + bytes(
                    b ^ mask[i % 4] for i, b in enumerate(payload)))
                self.sock.setblocking(False)
        return got

    def close(self):
        try:
            self.sock.close()
        except OSError:
            pass


class Room:
    """The players and one loop that serves them all."""

    def __init__(self, port, names):
        self.players = [Player(port, n, f"127.3.{i // 250}.{i % 250 + 1}")
                        for i, n in enumerate(names)]
        self.selector = selectors.DefaultSelector()
        for p in self.players:
            self.selector.register(p.sock, selectors.EVENT_READ, p)

    def run(self, seconds, on_record=None, until=None):
        """Serves the sockets for `seconds`, or until until() holds; on_record(player, record)
        for each record heard, and on_record.due() (where it has one) at every turn."""
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if until is not None and until():
                return True
            if hasattr(on_record, "due"):
                on_record.due()
            for key, _ in self.selector.select(timeout=0.05):
                p = key.data
                for r in p.readable():
                    if on_record:
                        on_record(p, r)
                if p.closed:
                    self.selector.unregister(p.sock)
        return until is not None and until()

    def close(self):
        for p in self.players:
            p.close()


class Solver:
    """kalvor-24's answers, one run a deal."""

    def __init__(self, program):
        self.program = program
        self.cache = {}

    def answer(self, numbers):
        key = tuple(numbers)
        if key not in self.cache:
            out = subprocess.run([str(self.program), *map(str, numbers)], capture_output=True,
                                 text=True, timeout=10).stdout.strip()
            self.cache[key] = (no_answer_claim() if out == NO_ANSWER.decode()
                               else answer(out.encode()))
        return self.cache[key]


class Playing:
    """Every player answers each deal's roll call and the deal; the verdicts are checked to come
    in the deal they were answered in."""

    def __init__(self, solver, think=0.0, seed=1):
        """think: each answer goes out a random time within that many seconds of the deal."""
        self.solver = solver
        self.think = think
        self.random = random.Random(seed)
        self.waiting = []     # (when, order, player, body)
        self.deal = {}        # player name -> deals seen
        self.answered = {}    # name -> deal number of its last answer
        self.judged = {}      # name -> verdicts in their own deal
        self.late = []        # (name, answered in, heard in)
        self.kept = set()
        self.lost = set()

    def __call__(self, player, r):
        sender, recipient, body = r
        name = player.name
        if sender != SERVER or not body:
            return
        what = kind(body)
        if what == LOGIN_ACCEPTED:
            self.kept.add(name)
        elif what == DEAL:
            self.deal[name] = self.deal.get(name, 0) + 1
            player.send(SERVER, only(ROLL_CALL))
            reply = self.solver.answer(read_deal(body).numbers)
            self.answered[name] = self.deal[name]
            if self.think > 0:
                when = time.monotonic() + self.random.uniform(0, self.think)
                heapq.heappush(self.waiting, (when, len(self.waiting), player, reply))
            else:
                player.send(SERVER, reply)
        elif what in VERDICTS:
            if self.answered.get(name) == self.deal.get(name):
                self.judged[name] = self.judged.get(name, 0) + 1
            else:
                self.late.append((name, self.answered.get(name), self.deal.get(name)))
        elif what == LOST_LINE:
            self.lost.add(name)

    def due(self):
        """Sends the answers whose time has come."""
        now = time.monotonic()
        while self.waiting and self.waiting[0][0] <= now:
            _, _, player, answer = heapq.heappop(self.waiting)
            if not player.closed:
                player.send(SERVER, answer)
