#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor-report --follow --board beside a real game (the server in a private tmux terminal and
kalvor-bot players), the board open in the headless chromium: it shows the deal's numbers, the
time left and how many have answered; every verdict shows within 2 seconds of being written; the
top ten are the players' standings; and while it changes nothing on it moves, appears or goes
away (texts change in place). Usage: board_in_browser.py --bin DIR board
Skips where chromium or tmux is missing."""

import signal
import time
from pathlib import Path

from devtools import Chromium, find_chromium
from kalvor_harness import SWAP, Failure, Scenarios, Skip, wait_for
from kalvor_swap import ALL, DEAL, SERVER, VERDICTS, kind
from kalvor_system import Cleanup, Game, Process, bots, dump, need_programs, run_main
from live_game import start_game, ended_deals

SCENARIOS = Scenarios()

BOTS = 4
LATEST = 2.0  # a verdict is on the board within this many seconds of being written

# Installed before the data comes: every element added or removed in the body, and where the
# board's fixed pieces are.
WATCH = """
window.changes = [];
new MutationObserver(function (list) {
  list.forEach(function (m) {
    [].concat(Array.from(m.addedNodes), Array.from(m.removedNodes)).forEach(function (n) {
      if (n.nodeType === 1) window.changes.push(m.type + " " + n.tagName);
    });
  });
}).observe(document.body, {childList: true, subtree: true});
window.places = function () {
  return ["deal", "n0", "n1", "n2", "n3", "left", "answered", "last", "r0", "p0", "s0", "p9"]
    .map(function (id) { var r = document.getElementById(id).getBoundingClientRect();
                         return [id, r.left, r.top, r.width, r.height]; });
};
true
"""


def text(browser, ident):
    return browser.evaluate(f"document.getElementById({ident!r}).textContent")


def verdicts(recs, deal_start):
    return [r for r in recs if r[0] > deal_start and r[1] == SERVER and kind(r[3]) in VERDICTS]


@SCENARIOS.add("board", timeout=240)
def scenario_board(bindir):
    if find_chromium() is None:
        raise Skip("chromium is not installed (tools/install-deps.sh installs it)")
    need_programs(bindir, "kalvor-report")
    with Cleanup() as cleanup:
        work, game_dir, server = start_game(bindir, cleanup)
        board = work / "board.html"
        report = Process([bindir / "kalvor-report", "--follow", "--board", board], game_dir, work,
                         "report")
        cleanup.add(report.kill)
        wait_for("the board", lambda: board.exists() and Path(f"{board}.js").exists(), 20)
        browser = Chromium(1280, 720)
        cleanup.add(browser.close)
        browser.open(board.as_uri())
        browser.evaluate(WATCH)
        browser.wait_for("document.getElementById('deal').textContent === 'Deal 1'", 10)
        places = browser.evaluate("places()")
        players = bots(bindir, game_dir, work, BOTS, prefix="bd", wrong=0.3, seed=5)
        cleanup.add(players.kill)
        game = Game(game_dir / SWAP)

        # Every verdict of two deals with everybody, each looked for on the board at once.
        seen, slowest = 0, 0.0
        deadline = time.monotonic() + 200
        while ended_deals(game) < 3:
            if time.monotonic() > deadline:
                raise Failure("two deals did not end in 200 s: " + game.summary())
            if not (report.alive() and players.alive()):
                raise Failure(f"a program ended: {report.err()} {players.err()}")
            recs = game.recs()
            starts = [r[0] for r in recs if r[1] == SERVER and r[2] == ALL
                      and kind(r[3]) == DEAL]
            if len(starts) < 2:
                time.sleep(0.05)
                continue
            deal_no, got = len(starts), verdicts(recs, starts[-1])
            if not got or (deal_no, len(got)) == seen:
                time.sleep(0.05)
                continue
            seen = (deal_no, len(got))
            written = time.monotonic()
            g = next(r for r in recs if r[0] == starts[-1])
            numbers = [str(b - 48) for b in g[3][1:5]]
            want = f"{len(got)} of {g[3][5] - 48} answered"
            try:
                browser.wait_for(
                    f"document.getElementById('deal').textContent === 'Deal {deal_no}' && "
                    f"document.getElementById('answered').textContent === {want!r}", 5)
            except Exception:
                raise Failure(f"the board shows {text(browser, 'deal')!r}, "
                              f"{text(browser, 'answered')!r}, not deal {deal_no}, {want!r}")
            slowest = max(slowest, time.monotonic() - written)
            shown = [text(browser, f"n{k}") for k in range(4)]
            if shown != numbers:
                raise Failure(f"the board shows the numbers {shown}, not {numbers}")
            left = text(browser, "left")
            if not (left.endswith(" s left") or left == "deal over"):
                raise Failure(f"the board shows {left!r} as the time left")
        if slowest > LATEST:
            raise Failure(f"a verdict took {slowest:.2f} s to show on the board")

        players.stop()
        server.quit()
        # The top ten are the standings at the end.
        from expected import expected_standings
        want = expected_standings(dump(bindir, game_dir / SWAP))
        want = [[r[0], r[1], r[2]] for r in want if r[2]][:10]

        def top():
            rows = [[text(browser, f"{c}{k}") for c in "rps"] for k in range(10)]
            return [r for r in rows if r[1]]
        wait_for(f"the top ten to be {want}", lambda: top() == want, 10, lambda: str(top()))
        if browser.evaluate("window.changes.length"):
            raise Failure(f"elements came or went: {browser.evaluate('window.changes')[:10]}")
        if browser.evaluate("places()") != places:
            raise Failure(f"the board moved: {places} became {browser.evaluate('places()')}")
        if browser.console:
            raise Failure(f"the console has messages: {browser.console}")
        code = report.stop(signal.SIGTERM)
        if code != 0:
            raise Failure(f"SIGTERM ended kalvor-report --follow with {code}: {report.err()}")
        print(f"slowest verdict to the board: {slowest:.2f} s")


if __name__ == "__main__":
    run_main(SCENARIOS)
