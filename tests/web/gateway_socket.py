#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor-web as a hostile browser finds it, through its real socket and HTTP: the page's files
and nothing else; the socket only for its own origin; a browser's records written or not as the
rules say; what each browser hears; a flood and an oversized message closed; a name held by one
browser refused to another; one stderr line per join, name taken, leave and refusal; a broken
swap file told to the browsers while the page is still served; SIGTERM ends it at once.
Usage: gateway_socket.py --bin DIR"""

import http.client
import os
import signal
import socket
import tempfile
import time
from pathlib import Path

from gateway_process import Gateway, dummy_page
from kalvor_harness import SWAP, Failure, Scenarios, read_bytes, records, run_with_bin, wait_for
from kalvor_swap import (ALL, CHAT, DEAL, END_RECIPIENT, LOGIN, LOST_LINE, NAME_TAKEN, ROLL_CALL,
                         SERVER, VALUE, answer, chat, login_accepted, only, record, right, send,
                         wrong)
from wsclient import Closed, WebSocket


def written(game, since):
    """The records in the swap file from byte `since` on, as (sender, recipient, body)."""
    return [(s, r, b) for _, s, r, b in records(read_bytes(game / SWAP), since)]


def expect_nothing(ws, seconds=0.3):
    try:
        got = ws.receive(timeout=seconds)
    except (socket.timeout, TimeoutError):
        return
    raise Failure(f"the browser heard {got!r}")


def log_in(gw, game, name):
    ws = WebSocket(gw.port)
    if ws.status != 101:
        raise Failure(f"the socket was refused with {ws.status}")
    ws.send(record(name, SERVER, only(LOGIN)))
    wait_for(f"{name!r}'s login in the file",
             lambda: (name, SERVER, only(LOGIN)) in written(game, 0), timeout=5)
    send(game / SWAP, SERVER, name, login_accepted(59))
    kind, got = ws.receive()
    if got != record(SERVER, name, login_accepted(59)):
        raise Failure(f"the login's answer came as {got!r}")
    return ws


def page_files(gw, failures):
    def get(path, method="GET", headers=None):
        c = http.client.HTTPConnection("127.0.0.1", gw.port, timeout=5)
        c.request(method, path, headers=headers or {})
        r = c.getresponse()
        body = r.read()
        c.close()
        return r.status, dict(r.getheaders()), body

    status, headers, body = get("/")
    if (status != 200 or body != b"<!-- index.html -->\n"
            or "text/html" not in headers.get("Content-Type", "")):
        failures.append(f"/ gave {status} {headers} {body!r}")
    if "default-src 'self'" not in headers.get("Content-Security-Policy", ""):
        failures.append(f"/ has no content security policy: {headers}")
    status, _, body = get("/?room=7")
    if status != 200 or body != b"<!-- index.html -->\n":
        failures.append(f"/?room=7 gave {status} {body!r}")
    status, headers, _ = get("/kalvor.wasm")
    if status != 200 or headers.get("Content-Type") != "application/wasm":
        failures.append(f"/kalvor.wasm gave {status} {headers}")
    for path in ("/../../etc/passwd", "/etc/passwd", "/gateway.err", "/kalvor.swp", "/index.html/",
                 "//index.html", "/%2e%2e/kalvor.swp"):
        status, _, _ = get(path)
        if status != 404:
            failures.append(f"{path} gave {status}, not 404")
    status, _, _ = get("/", method="POST")
    if status != 405:
        failures.append(f"POST / gave {status}, not 405")
    status, headers, body = get("/", method="HEAD")
    if status != 200 or headers.get("Content-Length") != str(len(b"<!-- index.html -->\n")):
        failures.append(f"HEAD / gave {status} {headers}")
    # A header beyond the bound: the connection ends without a page.
    s = socket.create_connection(("127.0.0.1", gw.port), timeout=5)
    s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + b"a" * 20000 + b"\r\n\r\n")
    try:
        reply = s.recv(100)
    except ConnectionResetError:
        reply = b""
    s.close()
    if reply.startswith(b"HTTP/1.1 200"):
        failures.append("a request with a 20 KB header was answered")


def origins(gw, failures):
    for origin, path, want in ((None, "/swap", 403), ("http://evil.example", "/swap", 403),
                               ("null", "/swap", 403),
                               (f"http://127.0.0.1:{gw.port}.evil", "/swap", 403),
                               ("same", "/other", 404), ("same", "/swap", 101)):
        ws = WebSocket(gw.port, origin=origin, path=path)
        if ws.status != want:
            failures.append(f"a socket at {path} from origin {origin} got {ws.status}, not {want}")
        ws.close()
    gw.wait_line(r"127\.0\.0\.1:\d+: refused: a socket for the page of another origin "
                 r"\(http://evil")


def hostile_records(gw, game, failures):
    alice = log_in(gw, game, b"alice")
    gw.wait_line(r"127\.0\.0\.1:\d+: alice joins")
    start = len(read_bytes(game / SWAP))
    # (what, message, written as) — None: never written.
    table = [
        ("roll-call answer", record(b"alice", SERVER, only(ROLL_CALL)),
         (b"alice", SERVER, only(ROLL_CALL))),
        ("another sender", record(b"bob", SERVER, only(ROLL_CALL)), None),
        ("a record to one player", record(b"alice", b"bob", chat(b"hi")), None),
        ("a server's kind", record(b"alice", ALL, DEAL + b"1234101alice     00100063"), None),
        ("a verdict", record(b"alice", b"alice", right(50, 1, 0)), None),
        ("as the server", record(SERVER, ALL, chat(b"hi")), None),
        ("framing inside a field", record(b"alice", ALL, CHAT + END_RECIPIENT + b"x"), None),
        ("two records in one", record(b"alice", SERVER, only(ROLL_CALL)) * 2, None),
        ("a record of 126 bytes", record(b"alice", ALL, CHAT + b"x" * 114), None),
        ("an answer", record(b"alice", SERVER, answer(b"(1+2+3)*4")),
         (b"alice", SERVER, answer(b"(1+2+3)*4"))),
        ("a chat line", record(b"alice", ALL, chat(b"hello")), (b"alice", ALL, chat(b"hello"))),
        ("a second chat line at once", record(b"alice", ALL, chat(b"again")), None),
    ]
    for _, message, _ in table:
        alice.send(message)
    alice.send_text(record(b"alice", SERVER, only(ROLL_CALL)).decode())
    want = [w for _, _, w in table if w is not None]
    wait_for("the records written", lambda: len(written(game, start)) >= len(want), timeout=10)
    time.sleep(0.3)  # and no more
    got = written(game, start)
    if got != want:
        failures.append(f"written {got}, not {want}")
    refusals = [line for line in gw.lines() if ": refused (" in line]
    if len(refusals) < 9:
        failures.append(f"{len(refusals)} refusal lines, not one a refused message:\n"
                        + "\n".join(refusals))

    # What alice hears: her own and everybody's, no one else's.
    send(game / SWAP, SERVER, b"bob", right(50, 1, 0))
    send(game / SWAP, SERVER, ALL, DEAL + b"1234")
    send(game / SWAP, SERVER, b"alice", wrong(VALUE, 10))
    heard = [alice.receive()[1] for _ in range(3)]
    want_heard = [record(b"alice", ALL, chat(b"hello")), record(SERVER, ALL, DEAL + b"1234"),
                  record(SERVER, b"alice", wrong(VALUE, 10))]
    if heard != want_heard:
        failures.append(f"alice heard {heard}, not {want_heard}")
    expect_nothing(alice)

    # A name held: another browser is told it is used, and nothing is written.
    start = len(read_bytes(game / SWAP))
    other = WebSocket(gw.port)
    other.send(record(b"alice", SERVER, only(LOGIN)))
    kind, got = other.receive()
    if got != record(SERVER, b"alice", only(NAME_TAKEN)):
        failures.append(f"a second alice was answered {got!r}")
    gw.wait_line(r"127\.0\.0\.1:\d+: name taken: alice")
    if written(game, start):
        failures.append(f"a second alice's login was written: {written(game, start)}")

    # The lost line frees the name: alice hears nothing more, and the other may take it.
    send(game / SWAP, SERVER, b"alice", only(LOST_LINE))
    if alice.receive()[1] != record(SERVER, b"alice", only(LOST_LINE)):
        failures.append("alice did not hear her lost line")
    gw.wait_line(r"127\.0\.0\.1:\d+: alice leaves")
    send(game / SWAP, SERVER, ALL, DEAL + b"5678")
    expect_nothing(alice)
    time.sleep(1.1)  # the other's logins come no faster than a player's program makes them
    other.send(record(b"alice", SERVER, only(LOGIN)))
    wait_for("the other alice's login",
             lambda: (b"alice", SERVER, only(LOGIN)) in written(game, start))
    alice.close()
    other.close()


def closing(gw, game, failures):
    start = len(read_bytes(game / SWAP))
    big = WebSocket(gw.port)
    big.send(record(b"zed", SERVER, LOGIN + b"x" * 600))
    try:
        big.receive(timeout=3)
        failures.append("an oversized message left the socket open")
    except Closed:
        pass
    flood = WebSocket(gw.port)
    try:
        for _ in range(200):
            flood.send(record(b"zed", ALL, chat(b"flood")))
        flood.receive(timeout=3)
        failures.append("a flood left the socket open")
    except (Closed, BrokenPipeError, ConnectionResetError):
        pass
    gw.wait_line(r"refused \(floods\)")
    if written(game, start):
        failures.append(f"written by an oversized message or a flood: {written(game, start)}")


def full_table(gw, game, failures):
    """256 sockets at once, a table of 200 and some to spare, from 64 machines; the next is
    refused."""
    held = []
    try:
        for i in range(256):
            ws = WebSocket(gw.port, source=f"127.0.1.{i // 4 + 1}")
            held.append(ws)
            if ws.status != 101:
                failures.append(f"socket {len(held)} was refused with {ws.status}")
                return
        # Told why, over the socket: a page cannot read the refusal of its upgrade.
        extra = WebSocket(gw.port, source="127.0.2.1")
        told = None
        try:
            told = extra.receive()
            extra.receive()
            failures.append("socket 257 stayed open")
        except Closed:
            pass
        if extra.status != 101 or told != (1, b"kalvor:refused The table is full: try again in a "
                                           b"moment."):
            failures.append(f"socket 257 got {extra.status} and was told {told!r}")
        extra.close()
        # Told, or counted among the lines the log's rate held back after the floods before.
        gw.wait_line(r"refused: the gateway has all the players it takes|lines? of refusals held")
    finally:
        for ws in held:
            ws.close()
    # Those that left make room again.
    wait_for("room at the table", lambda: WebSocket(gw.port).status == 101, timeout=5)


def broken_file(gw, game, failures):
    """A failure passes: the browsers are told why and stay, and once the file is mended the
    gateway reads and writes it again without a restart."""
    alice = log_in(gw, game, b"carol")
    os.rename(game / SWAP, game / "old.swp")
    os.symlink("/dev/null", game / SWAP)
    try:
        kind, reason = alice.receive(timeout=15)
        if kind != 1 or b"symbolic link" not in reason:
            failures.append(f"a broken swap file was told as {kind} {reason!r}")
    except Closed:
        failures.append("the socket was closed when the swap file broke")
    c = http.client.HTTPConnection("127.0.0.1", gw.port, timeout=5)
    c.request("GET", "/")
    if c.getresponse().status != 200:
        failures.append("the page is not served once the swap file broke")
    late = WebSocket(gw.port)
    try:
        kind, reason = late.receive(timeout=5)
        if kind != 1 or b"symbolic link" not in reason:
            failures.append(f"a browser coming late was told {reason!r}")
    except Closed:
        failures.append("a browser coming late was not told why")
    os.unlink(game / SWAP)
    os.rename(game / "old.swp", game / SWAP)
    # Mended: the gateway reads the file again, and players get in.
    gw.wait_line(r"the swap file answers again", timeout=15)
    log_in(gw, game, b"dave").close()
    alice.close()


def scenario_gateway(bin_dir):
    program = bin_dir / "kalvor-web"
    failures = []
    with tempfile.TemporaryDirectory(prefix="kalvor-gateway-") as tmp:
        game = Path(tmp) / "game"
        game.mkdir()
        (game / SWAP).write_bytes(b"")
        gw = Gateway(program, game, dummy_page(Path(tmp) / "page"))
        try:
            for step in (page_files, origins):
                step(gw, failures)
            for step in (hostile_records, closing, full_table, broken_file):
                step(gw, game, failures)
            code, took = gw.stop(signal.SIGTERM)
            if code != 0 or took > 2:
                failures.append(f"SIGTERM ended it with {code} after {took:.1f} s")
        except (Failure, Closed, OSError) as e:
            failures.append(f"{type(e).__name__}: {e}")
        finally:
            if not gw.ended():
                gw.stop(signal.SIGKILL)
        if failures:
            raise Failure("\n".join(failures) + "\nkalvor-web said:\n" + gw.stderr())


SCENARIOS = Scenarios()
SCENARIOS.add("gateway", timeout=120)(scenario_gateway)

if __name__ == "__main__":
    run_with_bin(SCENARIOS)
