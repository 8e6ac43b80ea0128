#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor-web against one hostile machine of the room (127.0.0.2, raw sockets): idle sockets,
pings, slow headers, kept-alive connections, a flood of pings and empty fragments, a foreign
Host, padded reserved names, a browser racing a native player's login, a burst of chat in the
file. For each, a fresh browser from another address gets the page and logs in within 2 s, the
gateway's CPU stays bounded, and nothing is written that the rules forbid. A small stand-in for
the server answers logins as the server does: in the file's order, "p" for a name in use.
Usage: gateway_hostile.py --bin DIR"""

import http.client
import os
import signal
import socket
import tempfile
import threading
import time
from pathlib import Path

from gateway_process import Gateway, dummy_page
from kalvor_harness import SWAP, Failure, Scenarios, read_bytes, records, run_with_bin, wait_for
from kalvor_swap import (ALL, LOGIN, LOGIN_ACCEPTED, NAME_TAKEN, SERVER, chat, login_accepted,
                         only, record, send, standing)
from wsclient import Closed, WebSocket

HOSTILE = "127.0.0.2"
CPU_BOUND = 0.5  # of one core, the gateway and its helpers, while an attack runs


class LoginAnswers(threading.Thread):
    """Answers every login in the file, in its order: "q" to a name not yet in, else "p"."""

    def __init__(self, game):
        super().__init__(daemon=True)
        self.path = game / SWAP
        self.place = len(read_bytes(self.path))
        self.taken = set()
        self.stopping = False

    def run(self):
        while not self.stopping:
            data = read_bytes(self.path)
            for offset, sender, to, body in records(data, self.place):
                self.place = offset + 5 + len(sender) + len(to) + len(body)
                if to == SERVER and body == only(LOGIN):
                    answer = only(NAME_TAKEN) if sender in self.taken else login_accepted(60)
                    self.taken.add(sender)
                    send(self.path, SERVER, sender, answer)
            time.sleep(0.01)


def cpu_seconds(pid):
    """The CPU time of a process and its children (the swap file's helper), in seconds."""
    ticks = os.sysconf("SC_CLK_TCK")
    total = 0
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            fields = Path(f"/proc/{entry}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        if int(entry) == pid or int(fields[1]) == pid:
            total += int(fields[11]) + int(fields[12])
    return total / ticks


def honest(gw, name, failures, what):
    """A fresh browser from 127.0.0.1: the page, then its login's answer, within 2 s."""
    start = time.monotonic()
    try:
        c = http.client.HTTPConnection("127.0.0.1", gw.port, timeout=2)
        c.request("GET", "/")
        status = c.getresponse().status
        c.close()
        if status != 200:
            failures.append(f"{what}: the page came with {status}")
            return None
        ws = WebSocket(gw.port, timeout=2)
        if ws.status != 101:
            failures.append(f"{what}: the honest socket got {ws.status}")
            return None
        ws.send(record(name, SERVER, only(LOGIN)))
        _, got = ws.receive(timeout=max(0.1, 2 - (time.monotonic() - start)))
        if not got.startswith(record(SERVER, name, LOGIN_ACCEPTED)[:-1]):
            failures.append(f"{what}: the honest login was answered {got!r}")
            return None
    except (OSError, Closed) as e:
        failures.append(f"{what}: the honest browser failed: {type(e).__name__}: {e}")
        return None
    took = time.monotonic() - start
    if took > 2:
        failures.append(f"{what}: the honest browser took {took:.2f} s")
    return ws


def raw(port, data=b"", timeout=2.0):
    s = socket.create_connection(("127.0.0.1", port), timeout=timeout,
                                 source_address=(HOSTILE, 0))
    if data:
        s.sendall(data)
    return s


def status_of(s):
    try:
        head = s.recv(200)
    except (ConnectionResetError, socket.timeout):
        return None
    return int(head.split(b" ", 2)[1]) if head.startswith(b"HTTP/1.1 ") else None


class Attack:
    """Sockets of the hostile address and, where the attack goes on, a thread that keeps it."""

    def __init__(self):
        self.held = []
        self.stopping = False
        self.thread = None
        self.notes = {}

    def keep(self, loop):
        def run():
            while not self.stopping:
                try:
                    loop()
                except (OSError, Closed):
                    time.sleep(0.05)
        self.thread = threading.Thread(target=run, daemon=True)
        self.thread.start()

    def stop(self):
        self.stopping = True
        if self.thread:
            self.thread.join(5)
        for s in self.held:
            (s.close if hasattr(s, "close") else s.sock.close)()


def told_refused(ws):
    """Whether an upgraded socket is at once told why it is refused, and closed."""
    try:
        opcode, said = ws.receive(timeout=0.2)
    except (Closed, socket.timeout, OSError):
        return False
    return opcode == 1 and said.startswith(b"kalvor:refused ")


def idle_sockets(gw, game, attack, failures):
    opened = 0
    for _ in range(256):
        ws = WebSocket(gw.port, source=HOSTILE)
        attack.held.append(ws)
        opened += ws.status == 101 and not told_refused(ws)
    if opened > 4:
        failures.append(f"idle sockets: one address holds {opened} sockets")


def pings(gw, game, attack, failures):
    for _ in range(4):
        attack.held.append(WebSocket(gw.port, source=HOSTILE))

    def loop():
        for ws in attack.held:
            ws.send_frame(b"x", 9)
        time.sleep(0.5)
    attack.keep(loop)


def slow_headers(gw, game, attack, failures):
    started = time.monotonic()
    ended = []

    def loop():
        live = [s for s in attack.held if s.fileno() >= 0]
        while len(live) < 40:
            s = raw(gw.port, b"GET / HTTP/1.1\r\n")
            s.setblocking(False)
            attack.held.append(s)
            live.append(s)
        for s in live:
            try:
                s.send(b"X")
            except (BlockingIOError, OSError):
                s.close()
                ended.append(time.monotonic() - started)
        time.sleep(0.5)
    attack.keep(loop)
    attack.notes["ended"] = ended


def keep_alive_hogs(gw, game, attack, failures):
    answered = []

    def loop():
        while len(attack.held) < 40:
            attack.held.append(raw(gw.port))
        for s in list(attack.held):
            try:
                s.sendall(f"HEAD / HTTP/1.1\r\nHost: 127.0.0.1:{gw.port}\r\n\r\n".encode())
                s.settimeout(0.2)
                if status_of(s) == 200:
                    answered.append(s)
            except OSError:
                pass
            attack.held.remove(s) if s.fileno() < 0 else None
        time.sleep(4)
    attack.keep(loop)
    attack.notes["answered"] = answered


def frame_flood(gw, game, attack, failures):
    socks = [WebSocket(gw.port, source=HOSTILE) for _ in range(4)]
    attack.held.extend(socks)
    closed = set()

    def loop():
        for i, ws in enumerate(socks):
            if i in closed:
                continue
            try:
                if i % 2:
                    ws.send_frame(b"", 9)
                else:
                    ws.send_frame(b"", 2, fin=False) if not ws.closed else None
                    ws.send_frame(b"", 0, fin=False)
                    ws.closed = True  # a message begun: continuation frames from now on
            except OSError:
                closed.add(i)
        if len(closed) == len(socks):
            time.sleep(0.1)
    attack.keep(loop)
    attack.notes["closed"] = closed
    attack.notes["count"] = len(socks)


def foreign_host(gw, game, attack, failures):
    for request, what in (
            (f"GET / HTTP/1.1\r\nHost: evil.example:{gw.port}\r\n\r\n", "the page"),
            (f"GET /swap HTTP/1.1\r\nHost: evil.example:{gw.port}\r\n"
             f"Origin: http://evil.example:{gw.port}\r\nUpgrade: websocket\r\n"
             "Connection: Upgrade\r\nSec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\n"
             "Sec-WebSocket-Version: 13\r\n\r\n", "the socket")):
        s = raw(gw.port, request.encode())
        got = status_of(s)
        s.close()
        if got != 403:
            failures.append(f"foreign host: {what} for evil.example got {got}, not 403")


PADDED = (b"SERVER ", b" ALL", b"$$$$$$$ ", b"S ERVER", b" all ")


def reserved_names(gw, game, attack, failures):
    ws = WebSocket(gw.port, source=HOSTILE)
    attack.held.append(ws)
    if ws.status != 101:
        failures.append(f"reserved names: the socket got {ws.status}")
        return
    for name in PADDED:
        ws.send(record(name, SERVER, only(LOGIN)))
        _, got = ws.receive()
        if got != record(SERVER, name, only(NAME_TAKEN)):
            failures.append(f"reserved names: {name!r} was answered {got!r}")
        time.sleep(1.05)  # no faster than the player's program logs in again


def login_race(gw, game, attack, failures):
    for i in range(6):
        name = b"racer%d" % i
        ws = WebSocket(gw.port, source=HOSTILE)
        attack.held.append(ws)
        if ws.status != 101:
            failures.append(f"login race: the socket got {ws.status}")
            return
        send(game / SWAP, name, SERVER, only(LOGIN))  # the native player's, a moment before
        time.sleep(0.002 * i)
        ws.send(record(name, SERVER, only(LOGIN)))
        try:
            _, got = ws.receive(timeout=3)
        except socket.timeout:
            got = b""
        if got[:-1].startswith(record(SERVER, name, LOGIN_ACCEPTED)[:-1]):
            failures.append(f"login race: the browser took the native {name!r}'s answer")
        time.sleep(0.3)
        ws.send(record(name, ALL, chat(b"I am " + name)))
        ws.close()
    attack.notes["racers"] = [b"racer%d" % i for i in range(6)]


def chat_burst(gw, game, attack, failures):
    steady = honest(gw, b"steady", failures, "chat burst (before)")
    if steady is None:
        return
    attack.held.append(steady)
    lines = b"".join(record(b"chatter%d" % (i % 7), ALL, chat(b"x" * 40 + b"%05d" % i))
                     for i in range(2000))
    with open(game / SWAP, "ab") as f:
        f.write(lines)
    send(game / SWAP, SERVER, b"steady", standing(100, 9999, 0, 1))
    try:
        while True:
            _, got = steady.receive(timeout=10)
            if got.startswith(record(SERVER, b"steady", b"h")[:-2]):
                break
    except (Closed, OSError) as e:
        failures.append(f"chat burst: the steady browser lost its socket or its record: {e}")


ATTACKS = [
    ("256 idle sockets", idle_sockets),
    ("pings", pings),
    ("slow headers", slow_headers),
    ("keep-alive hogs", keep_alive_hogs),
    ("ping and empty-fragment flood", frame_flood),
    ("a foreign Host", foreign_host),
    ("padded reserved names", reserved_names),
    ("a browser racing a native login", login_race),
    ("a burst of 2,000 chat lines", chat_burst),
]


def after(what, attack, failures):
    """What each attack should have come to, once it has run."""
    notes = attack.notes
    if "ended" in notes and not notes["ended"]:
        failures.append(f"{what}: no slow header was cut off")
    if "answered" in notes and len(set(map(id, notes["answered"]))) > 8:
        failures.append(f"{what}: {len(set(map(id, notes['answered'])))} kept-alive "
                        "connections of one address answered")
    if "closed" in notes and len(notes["closed"]) < notes["count"]:
        failures.append(f"{what}: {notes['count'] - len(notes['closed'])} flooding sockets "
                        "left open")


def forbidden(game, since):
    """Records in the file that the gateway may never have written."""
    bad = []
    for _, sender, to, body in records(read_bytes(game / SWAP), since):
        if sender in PADDED or (sender.startswith(b"racer") and body[:1] != LOGIN):
            bad.append((sender, to, body))
    return bad


def scenario_hostile(bin_dir):
    failures = []
    with tempfile.TemporaryDirectory(prefix="kalvor-hostile-") as tmp:
        game = Path(tmp) / "game"
        game.mkdir()
        (game / SWAP).write_bytes(b"")
        gw = Gateway(bin_dir / "kalvor-web", game, dummy_page(Path(tmp) / "page"))
        answers = LoginAnswers(game)
        answers.start()
        start = len(read_bytes(game / SWAP))
        try:
            for i, (what, begin) in enumerate(ATTACKS):
                attack = Attack()
                cpu_before, t_before = cpu_seconds(gw.process.pid), time.monotonic()
                try:
                    # The hostile address's earlier sockets gone: each attack on its own.
                    wait_for("the last attack's sockets gone", lambda: (
                        WebSocket(gw.port, source=HOSTILE).status == 101), timeout=10)
                    begin(gw, game, attack, failures)
                    time.sleep(1)
                    ws = honest(gw, b"honest%d" % i, failures, what)
                    if ws is not None:
                        ws.close()
                    time.sleep(5 if what in ("slow headers", "keep-alive hogs") else
                               3 if what.startswith("ping and") else 1.5)
                    after(what, attack, failures)
                finally:
                    attack.stop()
                used = (cpu_seconds(gw.process.pid) - cpu_before) / (time.monotonic() - t_before)
                if used > CPU_BOUND:
                    failures.append(f"{what}: the gateway took {used:.0%} of a core")
                print(f"{what}: gateway CPU {used:.1%} of a core")
                time.sleep(0.3)
            bad = forbidden(game, start)
            if bad:
                failures.append(f"written though the rules forbid it: {bad[:5]}")
            if gw.ended():
                failures.append("kalvor-web ended")
            wait_for("the held-back count", lambda: any(
                "held back" in line or "refused" in line for line in gw.lines()), timeout=3)
        except (Failure, OSError) as e:
            failures.append(f"{type(e).__name__}: {e}")
        finally:
            answers.stopping = True
            if not gw.ended():
                gw.stop(signal.SIGTERM)
        if failures:
            raise Failure("\n".join(failures) + "\nkalvor-web said:\n" + gw.stderr()[-6000:])


SCENARIOS = Scenarios()
SCENARIOS.add("hostile", timeout=180)(scenario_hostile)

if __name__ == "__main__":
    run_with_bin(SCENARIOS)
