#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor-web's resume tokens, its page's load and its bounds, through its real socket and HTTP:
  resume_tokens  (the server's answers written by the test) a token is given only to the page,
                 once the server accepted its login; with it a browser is let back in as the
                 name, answered by the gateway alone, nothing written as the server; a token sent
                 for another name, after the server's "r", after the deals that drop the name, or
                 copied from a tab let back in since, is refused, and the name stays refused to a
                 browser without it; a ping answered, a flood of the page's words closed;
  page_gzip      gzip when the browser takes it, the build's bytes; ETags and 304s;
  gateway_busy   past the bound on connections at once, a connection is told the gateway is busy;
  page_table_full  the page of a browser past the table's bound says why (chromium);
  crowd_at_once  (the real server) 200 clients connecting at once all join.
Usage: gateway_resume.py --bin DIR resume_tokens|page_gzip|gateway_busy|crowd_at_once"""

import gzip
import http.client
import selectors
import signal
import socket
import tempfile
import time
from pathlib import Path

from devtools import Chromium, need_chromium
from gateway_process import Gateway, dummy_page, need_page
from gateway_socket import expect_nothing, written
from kalvor_harness import SWAP, Failure, Scenarios, Terminal, need_tools, run_with_bin, wait_for
from kalvor_swap import (ALL, LOGIN, LOGIN_ACCEPTED, LOST_LINE, NAME_TAKEN, SERVER, deal, kind,
                         login_accepted, only, read_login_accepted, record, send, standing)
from load_client import Player, parse
from wsclient import Closed, WebSocket

SCENARIOS = Scenarios()


class Page:
    """A browser as the game's page speaks: its hello, its token, its records."""

    made = 0

    def __init__(self, gw):
        # Each from a machine of its own: one address holds only a few sockets.
        Page.made += 1
        self.ws = WebSocket(gw.port, source=source(7, Page.made))
        if self.ws.status != 101:
            raise Failure(f"the socket was refused with {self.ws.status}")
        self.ws.send_text("kalvor:hello")

    def resume(self, token, name):
        self.ws.send_text(f"kalvor:resume {token} {name.decode()}")
        opcode, said = self.ws.receive()
        return said.decode() if opcode == 1 else f"a record {said!r}"

    def login(self, name):
        self.ws.send(record(name, SERVER, only(LOGIN)))

    def receive(self, timeout=5.0):
        return self.ws.receive(timeout)


def logged_in(gw, game, name):
    """A page whose login the server (the test) accepted, and the token it was given."""
    p = Page(gw)
    p.login(name)
    wait_for(f"{name!r}'s login in the file",
             lambda: (name, SERVER, only(LOGIN)) in written(game, 0), timeout=5)
    send(game / SWAP, SERVER, name, login_accepted(40))
    opcode, got = p.receive()
    if got != record(SERVER, name, login_accepted(40)):
        raise Failure(f"{name!r}'s welcome came as {got!r}")
    opcode, said = p.receive()
    words = said.decode().split(" ")
    if opcode != 1 or words[0] != "kalvor:token" or words[2] != name.decode():
        raise Failure(f"after the welcome the page heard {opcode} {said!r}")
    return p, words[1]


def back_in(gw, game, token, name):
    """A new page with the token: let in by the gateway itself; its new token."""
    since = len((game / SWAP).read_bytes())
    p = Page(gw)
    said = p.resume(token, name)
    if said != "kalvor:resume ok":
        raise Failure(f"a live token for {name!r} was answered {said!r}")
    p.login(name)
    opcode, got = p.receive()
    sender, recipient, body = parse(got) or (b"", b"", b"")
    if opcode != 2 or sender != SERVER or recipient != name or kind(body) != LOGIN_ACCEPTED:
        raise Failure(f"the resumed login was answered {got!r}")
    seconds = read_login_accepted(body)
    opcode, said = p.receive()
    new_token = said.decode().split(" ")[1]
    opcode, said = p.receive()
    if said != b"kalvor:resumed " + name:
        raise Failure(f"after a resumed login the page heard {said!r}")
    time.sleep(0.3)
    if written(game, since):
        raise Failure(f"a resumed login was written: {written(game, since)}")
    return p, new_token, seconds


@SCENARIOS.add("resume_tokens", timeout=120)
def scenario_tokens(bin_dir):
    failures = []
    with tempfile.TemporaryDirectory(prefix="kalvor-gateway-resume-") as tmp:
        game = Path(tmp) / "game"
        game.mkdir()
        (game / SWAP).write_bytes(b"")
        gw = Gateway(bin_dir / "kalvor-web", game, dummy_page(Path(tmp) / "page"))
        try:
            # A raw client (no hello) hears records only, as before.
            raw = WebSocket(gw.port, source=source(8, 0))
            raw.send(record(b"raw", SERVER, only(LOGIN)))
            wait_for("raw's login", lambda: (b"raw", SERVER, only(LOGIN)) in written(game, 0))
            send(game / SWAP, SERVER, b"raw", login_accepted(40))
            raw.receive()
            expect_nothing(raw)

            send(game / SWAP, SERVER, ALL, deal((1, 2, 3, 4), 1, [], 62))
            anna, token = logged_in(gw, game, b"anna")
            if len(token) != 32 or not all(c in "0123456789abcdef" for c in token):
                failures.append(f"the token {token!r} is not 128 bits in hex")

            # The name is held: a browser without the token is refused as before.
            stranger = Page(gw)
            stranger.login(b"anna")
            opcode, got = stranger.receive()
            if got != record(SERVER, b"anna", only(NAME_TAKEN)):
                failures.append(f"anna's name without the token was answered {got!r}")
            # A token for another name.
            bob, bob_token = logged_in(gw, game, b"bob")
            thief = Page(gw)
            if thief.resume(token, b"bob") != "kalvor:resume unknown":
                failures.append("anna's token let a page in as bob")
            thief.login(b"bob")
            opcode, got = thief.receive()
            if got != record(SERVER, b"bob", only(NAME_TAKEN)):
                failures.append(f"bob's name with anna's token was answered {got!r}")

            # Anna's page comes back: let in at once, her old socket let go, the seconds left of
            # the deal from the server's last word on it (bob's welcome: 40 s).
            again, token2, seconds = back_in(gw, game, token, b"anna")
            if not 38 <= seconds <= 40:
                failures.append(f"a resumed login was given {seconds} s of a deal with 40 left")
            try:
                anna.receive(timeout=3)
                failures.append("the socket anna left behind stays open")
            except Closed:
                pass
            # A copy of the old token (a duplicated tab): refused.
            if Page(gw).resume(token, b"anna") != "kalvor:resume unknown":
                failures.append("a token that was used to come back lets a page in again")

            # The deals drop a name that answers no roll call, and its token with it: anna
            # answers between the two deal starts (the server's standing), bob does not.
            send(game / SWAP, SERVER, ALL, deal((1, 2, 3, 4), 2, [], 62))
            again.receive()
            send(game / SWAP, SERVER, b"anna", standing(150, 9999, 100, 1))
            opcode, got = again.receive()
            if got != record(SERVER, b"anna", standing(150, 9999, 100, 1)):
                failures.append(f"anna, back, heard {got!r}")
            send(game / SWAP, SERVER, ALL, deal((1, 2, 3, 4), 2, [], 62))
            again.receive()
            if Page(gw).resume(bob_token, b"bob") != "kalvor:resume unknown":
                failures.append("bob's token outlived the deal start that dropped him")
            # His socket is told so in the server's words, and holds the name no more: a new
            # login for it goes to the server.
            heard = [bob.receive()[1] for _ in range(2)]
            if heard != [record(SERVER, ALL, deal((1, 2, 3, 4), 2, [], 62)),
                         record(SERVER, b"bob", only(LOST_LINE))]:
                failures.append(f"bob, dropped, heard {heard!r}")
            since = len((game / SWAP).read_bytes())
            Page(gw).login(b"bob")
            wait_for("bob's new login in the file",
                     lambda: (b"bob", SERVER, only(LOGIN)) in written(game, since), timeout=5)
            if Page(gw).resume(token2, b"anna") != "kalvor:resume ok":
                failures.append("anna's token was dropped although she answered the roll call")
            # The server gives cara's name to a login not of this gateway's browsers (it had let
            # her go): her socket loses the name, and her token lets nobody in to another's seat.
            cara, cara_token = logged_in(gw, game, b"cara")
            send(game / SWAP, b"cara", SERVER, only(LOGIN))
            send(game / SWAP, SERVER, b"cara", login_accepted(30))
            opcode, got = cara.receive()
            if got != record(SERVER, b"cara", only(LOST_LINE)):
                failures.append(f"cara, her name given to another login, heard {got!r}")
            if Page(gw).resume(cara_token, b"cara") != "kalvor:resume unknown":
                failures.append("cara's token outlived the server's welcome of another login")
            # The server's "r": the token is forgotten.
            send(game / SWAP, SERVER, b"anna", only(LOST_LINE))
            time.sleep(0.5)
            if Page(gw).resume(token2, b"anna") != "kalvor:resume unknown":
                failures.append("anna's token outlived the server's r")
            gw.wait_line(r"no live token for anna")

            # A woken page asks whether its socket still reaches the gateway; words that flood
            # close the socket, as records that flood do.
            pinger = Page(gw)
            pinger.ws.send_text("kalvor:ping")
            if pinger.receive() != (1, b"kalvor:pong"):
                failures.append("a ping was not answered")
            try:
                for _ in range(40):
                    pinger.ws.send_text("kalvor:ping")
                for _ in range(41):
                    pinger.receive(timeout=3)
                failures.append("a flood of the page's words kept its socket open")
            except Closed:
                pass
        except (Failure, Closed, OSError) as e:
            failures.append(f"{type(e).__name__}: {e}")
        finally:
            gw.stop(signal.SIGKILL)
        if failures:
            raise Failure("\n".join(failures) + "\nkalvor-web said:\n" + gw.stderr())


@SCENARIOS.add("page_gzip", timeout=60)
def scenario_page(bin_dir):
    failures = []
    with tempfile.TemporaryDirectory(prefix="kalvor-gateway-page-") as tmp:
        game = Path(tmp) / "game"
        game.mkdir()
        page = dummy_page(Path(tmp) / "page")
        wasm = b"\0asm" + bytes(range(256)) * 64
        (page / "kalvor.wasm").write_bytes(wasm)
        (page / "kalvor.wasm.gz").write_bytes(gzip.compress(wasm))
        gw = Gateway(bin_dir / "kalvor-web", game, page)

        def get(path, headers=None):
            c = http.client.HTTPConnection("127.0.0.1", gw.port, timeout=5)
            c.request("GET", path, headers=headers or {})
            r = c.getresponse()
            body = r.read()
            c.close()
            return r.status, dict(r.getheaders()), body

        try:
            status, headers, body = get("/kalvor.wasm", {"Accept-Encoding": "gzip, br"})
            if (status != 200 or headers.get("Content-Encoding") != "gzip"
                    or gzip.decompress(body) != wasm or headers.get("Vary") != "Accept-Encoding"):
                failures.append(f"gzip taken: {status} {headers}")
            status, headers, body = get("/kalvor.wasm", {"Accept-Encoding": "gzip;q=0"})
            if status != 200 or "Content-Encoding" in headers or body != wasm:
                failures.append(f"gzip refused: {status} {headers}")
            etag = headers.get("ETag", "")
            status, headers, body = get("/kalvor.wasm", {"If-None-Match": etag})
            if status != 304 or body:
                failures.append(f"an unchanged file asked again: {status} {body[:20]!r}")
            status, headers, body = get("/kalvor.wasm", {"If-None-Match": '"0000000000000000"'})
            if status != 200 or body != wasm:
                failures.append(f"another version's ETag: {status}")
            # A file without a .gz goes out as it is, gzip or not.
            status, headers, body = get("/page.css", {"Accept-Encoding": "gzip"})
            if status != 200 or "Content-Encoding" in headers or body != b"<!-- page.css -->\n":
                failures.append(f"a file without its gzip: {status} {headers}")
        finally:
            gw.stop(signal.SIGKILL)
        if failures:
            raise Failure("\n".join(failures))


def source(net, i):
    """The i-th loopback address of 127.`net`: one of a machine of the room."""
    return f"127.{net}.{i // 250}.{i % 250 + 1}"


@SCENARIOS.add("gateway_busy", timeout=60)
def scenario_busy(bin_dir):
    with tempfile.TemporaryDirectory(prefix="kalvor-gateway-busy-") as tmp:
        game = Path(tmp) / "game"
        game.mkdir()
        gw = Gateway(bin_dir / "kalvor-web", game, dummy_page(Path(tmp) / "page"))
        held = []
        try:
            # 512 connections at once that say nothing yet, each from an address of its own (one
            # address holds a few): the bound, reached.
            for i in range(512):
                held.append(socket.create_connection(("127.0.0.1", gw.port), timeout=5,
                                                     source_address=(source(5, i), 0)))
            time.sleep(0.5)  # all of them accepted
            extra = socket.create_connection(("127.0.0.1", gw.port), timeout=5,
                                             source_address=("127.6.0.1", 0))
            extra.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
            reply = extra.recv(400)
            extra.close()
            if not reply.startswith(b"HTTP/1.1 503") or b"busy" not in reply:
                raise Failure(f"a connection past the bound was answered {reply[:80]!r}")
            gw.wait_line(r"refused: too many connections at once")
        finally:
            for s in held:
                s.close()
            gw.stop(signal.SIGKILL)


@SCENARIOS.add("page_table_full", timeout=60)
def scenario_page_table_full(bin_dir):
    """The page of a browser past the table's bound says why, with a button to try again."""
    need_chromium()
    page = need_page(bin_dir)
    with tempfile.TemporaryDirectory(prefix="kalvor-gateway-full-") as tmp:
        game = Path(tmp) / "game"
        game.mkdir()
        gw = Gateway(bin_dir / "kalvor-web", game, page)
        held = []
        try:
            with Chromium() as browser:
                # The table filled just before the page opens its socket: none of these sockets
                # has waited the time after which one not logged in gives its place.
                held = [WebSocket(gw.port, source=source(5, i)) for i in range(256)]
                browser.open(gw.url)
                browser.wait_for("!document.getElementById('notice').hidden", 10, "the notice")
                text = browser.evaluate("document.getElementById('notice-text').textContent")
                button = browser.evaluate("document.getElementById('again').hidden ? '' :"
                                          " document.getElementById('again').textContent")
                if (text, button) != ("The table is full: try again in a moment.", "Try again"):
                    raise Failure(f"a page past the table's bound says {text!r} {button!r}")
        finally:
            for ws in held:
                ws.close()
            gw.stop(signal.SIGKILL)


def crowd_in_a_room(bin_dir, players=200):
    """The real server and a gateway, and `players` clients connecting at once: the names
    welcomed, the refusals, and the seconds from the first connection to the last welcome."""
    with tempfile.TemporaryDirectory(prefix="kalvor-gateway-crowd-") as tmp:
        game = Path(tmp) / "game"
        game.mkdir()
        term = Terminal(tmp, session="crowd")
        gw = None
        try:
            term.start_server("server", bin_dir / "server", game)
            gw = Gateway(bin_dir / "kalvor-web", game, dummy_page(Path(tmp) / "page"))
            start = time.monotonic()
            joined, refused = crowd(gw.port, [b"c%03d" % i for i in range(players)])
            return joined, refused, time.monotonic() - start
        finally:
            if gw is not None:
                gw.stop(signal.SIGKILL)
            term.close()


@SCENARIOS.add("crowd_at_once", timeout=120, needs=["server"])
def scenario_crowd(bin_dir):
    """200 clients connecting at once, as a class that clicks together: all join."""
    need_tools("tmux")
    joined, refused, _ = crowd_in_a_room(bin_dir)
    if refused or len(joined) != 200:
        raise Failure(f"{len(joined)} of 200 joined; refused: {refused[:5]}")


def crowd(port, names, seconds=30):
    """Every name's socket opened at once and its login sent; the names the server welcomed
    within `seconds`, and the sockets refused (with what they were told). Each from a loopback
    address of its own, as each from a machine of the room."""
    players = Player.all_at_once(port, names, [source(4, i) for i in range(len(names))])
    refused = [p.refusal for p in players if p.refusal]
    live = [p for p in players if not p.refusal]
    for p in live:
        p.send(SERVER, only(LOGIN))
    sel = selectors.DefaultSelector()
    for p in live:
        sel.register(p.sock, selectors.EVENT_READ, p)
    joined = set()
    end = time.monotonic() + seconds
    while len(joined) < len(live) and time.monotonic() < end:
        for key, _ in sel.select(timeout=0.1):
            p = key.data
            for sender, recipient, body in p.readable():
                if sender == SERVER and recipient == p.name and kind(body) == LOGIN_ACCEPTED:
                    joined.add(p.name)
            if p.closed:
                sel.unregister(p.sock)
    for p in players:
        p.close()
    return joined, refused


if __name__ == "__main__":
    run_with_bin(SCENARIOS)
