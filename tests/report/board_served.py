#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The board as the projector opens it from the gateway: kalvor-web --board FILE serves what
kalvor-report --board FILE writes at /board and its data beside it, on the gateway's own origin,
read fresh from disk at every request (the page in headless chromium follows a new data file);
before the report has written it, /board is a 404 with a sentence saying what writes it; a link
in the data's place, and a folder that others came to be able to write, are no longer served;
the gateway refuses to start with a board in a folder others can write, or below one.
Usage: board_served.py --bin DIR served"""

import http.client
import subprocess
import tempfile
from pathlib import Path

from devtools import Chromium, need_chromium
from gateway_process import Gateway, dummy_page
from kalvor_harness import Failure, Scenarios, run_with_bin
from report_cases import PROBE, answer, deal, let_in, right, roll_call, standing, wrong

SCENARIOS = Scenarios()
JOIN = "http://192.168.100.200:8024/"
NO_BOARD = b"no board: kalvor-report --follow --board writes it\n"
G = (13, 12, 11, 10)
GAME = (PROBE + deal(G, 0) + let_in(b"ann") + let_in(b"cy") + standing(b"ann", 100)
        + standing(b"cy", 90) + deal(G, 2) + roll_call(b"ann") + roll_call(b"cy"))
# Then cy is judged first, ann second.
JUDGED = (answer(b"cy", b"13") + wrong(b"cy") + answer(b"ann", b"(13-11)*12")
          + right(b"ann", 50, 1))


def get(gw, path, method="GET"):
    c = http.client.HTTPConnection("127.0.0.1", gw.port, timeout=5)
    c.request(method, path)
    r = c.getresponse()
    body = r.read()
    c.close()
    return r.status, {k.lower(): v for k, v in r.getheaders()}, body


def write_board(bindir, swap, board, data):
    swap.write_bytes(data)
    got = subprocess.run([str(bindir / "kalvor-report"), "--board", str(board), "--join", JOIN,
                          str(swap)], capture_output=True, text=True, timeout=60)
    if got.returncode != 0:
        raise Failure(f"kalvor-report --board: {got.stderr}")


def refused_at_start(bindir, game, board):
    """kalvor-web --board `board` ends with 2 and says why; True when it did."""
    got = subprocess.run([str(bindir / "kalvor-web"), "--dir", str(game), "--listen",
                          "127.0.0.1:0", "--page", str(game / "page"), "--board", str(board)],
                         capture_output=True, text=True, timeout=10)
    return got.returncode == 2 and "may be written by others" in got.stderr, got


def served_files(gw, board, failures):
    page, data = board.read_bytes(), Path(f"{board}.js").read_bytes()
    for path, want, kind in (("/board", page, "text/html"),
                             ("/board.html.js", data, "text/javascript")):
        status, headers, body = get(gw, path)
        if status != 200 or body != want or kind not in headers.get("content-type", ""):
            failures.append(f"{path} gave {status} {headers.get('content-type')} "
                            f"{body[:60]!r}, not the file")
        if headers.get("cache-control") != "no-store" or \
                "frame-ancestors 'none'" not in headers.get("content-security-policy", ""):
            failures.append(f"{path}'s headers: {headers}")
    status, headers, body = get(gw, "/board", "HEAD")
    if status != 200 or body or "text/html" not in headers.get("content-type", "") or \
            headers.get("content-length") != str(len(page)):
        failures.append(f"HEAD /board gave {status} {headers} {body[:40]!r}")
    status, _, _ = get(gw, "/board", "POST")
    if status != 405:
        failures.append(f"POST /board gave {status}, not 405")
    # Only the two names: not the page's file under its own name, nor anything beside it.
    for path in ("/board.html", "/board/", "/board.js", "/board.html.js/", "/kalvor.swp"):
        status, _, _ = get(gw, path)
        if status != 404:
            failures.append(f"{path} gave {status}, not 404")


def in_browser(gw, bindir, swap, board, failures):
    with Chromium(1366, 768) as browser:
        browser.open(gw.url + "board")
        browser.wait_for("document.getElementById('deal').textContent === 'Deal 2'", 10)
        origin = browser.evaluate("location.origin")
        if origin != gw.url.rstrip("/"):
            failures.append(f"the board's origin is {origin}, not the gateway's")
        # A new data file: the open page shows it, read from disk at the request.
        write_board(bindir, swap, board, GAME + JUDGED)
        browser.wait_for("document.getElementById('answered').textContent === "
                         "'2 of 2 answered'", 5)
        names = browser.evaluate("[0, 1, 2].map(k => document.getElementById('a' + k)"
                                 ".textContent)")
        if names != ["cy", "ann", ""]:
            failures.append(f"the board served names {names} as having answered, not cy, ann")
        if browser.console:
            failures.append(f"the console of the served board says {browser.console}")


@SCENARIOS.add("served", timeout=120, needs=("kalvor-web", "kalvor-report"))
def scenario_served(bindir):
    need_chromium()
    failures = []
    with tempfile.TemporaryDirectory(prefix="kalvor-served-") as name:
        tmp = Path(name)
        tmp.chmod(0o700)
        game, folder = tmp / "game", tmp / "board"
        game.mkdir()
        folder.mkdir(mode=0o700)
        dummy_page(game / "page")
        board, swap = folder / "board.html", tmp / "game.swp"
        gw = Gateway(bindir / "kalvor-web", game, game / "page", extra=["--board", str(board)])
        try:
            for path in ("/board", "/board.html.js"):
                got = get(gw, path)
                if got[0] != 404 or got[2] != NO_BOARD:
                    failures.append(f"{path} before the report wrote it gave {got[0]} "
                                    f"{got[2]!r}")
            write_board(bindir, swap, board, GAME)
            served_files(gw, board, failures)
            in_browser(gw, bindir, swap, board, failures)
            # A link in the data's place, even to a file of ours, is not read.
            data = Path(f"{board}.js")
            data.rename(tmp / "elsewhere.js")
            data.symlink_to(tmp / "elsewhere.js")
            if get(gw, "/board.html.js")[0] != 404:
                failures.append("a link in the board data's place was served")
            data.unlink()
            (tmp / "elsewhere.js").rename(data)
            # The folder (or one above it) opened to the group since the start: nothing served.
            for opened in (folder, tmp):
                opened.chmod(0o770)
                for path in ("/board", "/board.html.js"):
                    got = get(gw, path)
                    if got[0] != 404 or got[2] != NO_BOARD:
                        failures.append(f"{path} with {opened} open to its group gave "
                                        f"{got[0]} {got[2][:60]!r}")
                opened.chmod(0o700)
            if get(gw, "/board")[0] != 200:
                failures.append("the board was not served again once its folder was private")
        finally:
            code, _ = gw.stop()
        if code != 0:
            failures.append(f"kalvor-web ended with {code}: {gw.stderr()}")
        # At the start: a folder anyone can write, a private one below a folder of the group.
        open_folder = tmp / "open"
        open_folder.mkdir()
        open_folder.chmod(0o777)
        (open_folder / "mine").mkdir(mode=0o700)
        for where in (open_folder / "board.html", open_folder / "mine" / "board.html"):
            ok, got = refused_at_start(bindir, game, where)
            if not ok:
                failures.append(f"kalvor-web --board {where}: {got.returncode} {got.stderr!r}")
    if failures:
        raise Failure("; ".join(failures))


if __name__ == "__main__":
    run_with_bin(SCENARIOS)
