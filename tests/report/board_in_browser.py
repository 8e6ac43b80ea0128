#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor-report --follow --board beside a real game (the server in a private tmux terminal and
kalvor-bot players), the board served by kalvor-web at /board and open in the headless chromium:
it shows the deal's numbers, the time left, how many have answered and who, in the order of
their verdicts; every verdict shows within 2 seconds of being written; a student who leaves is
out of the top ten within 2 seconds of the deal at whose start the server drops them; the top
ten are the players' standings; and while it changes nothing on it moves, appears or goes away
(texts change in place). Usage: board_in_browser.py --bin DIR board
Skips where chromium or tmux is missing."""

import json
import signal
import time
from pathlib import Path

from devtools import Chromium, find_chromium
from gateway_process import Gateway, dummy_page
from kalvor_harness import SWAP, Failure, Scenarios, Skip, wait_for
from kalvor_swap import ALL, DEAL, POSSIBLE_ANSWER, SERVER, VERDICTS, kind
from kalvor_system import Cleanup, Game, Process, dump, need_programs, run_main
from live_game import start_game, ended_deals

SCENARIOS = Scenarios()

BOTS = 4
LATEST = 2.0  # a verdict, or a student dropped, is on the board within this many seconds
LEAVER = "lv1"  # leaves once a deal it was judged in has ended; kept through one more deal
THINK = "5"  # the bots answer within 5 s: only the deal that waits for the leaver runs full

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


def compact(value):
    """JSON as JSON.stringify writes it."""
    return json.dumps(value, separators=(",", ":"))


def top_names(browser):
    return browser.evaluate("[...Array(10).keys()].map(k => document.getElementById('p' + k)"
                            ".textContent).filter(t => t)")


def students(bindir, game_dir, work, cleanup, count, prefix, seed):
    p = Process([bindir / "kalvor-bot", str(count), "--name", prefix, "--seed", str(seed),
                 "--wrong", "0.3", "--think", THINK, "--chat"], game_dir, work, f"bots-{prefix}")
    cleanup.add(p.kill)
    return p


def judged_and_over(recs):
    """Whether a deal in which the leaver was judged has ended."""
    judged = [r[0] for r in recs if r[2] == LEAVER.encode() and kind(r[3]) in VERDICTS]
    return bool(judged) and any(r[0] > judged[0] and r[1] == SERVER and r[2] == ALL
                                and kind(r[3]) == POSSIBLE_ANSWER for r in recs)


def deal_starts(recs):
    return [r[0] for r in recs if r[1] == SERVER and r[2] == ALL and kind(r[3]) == DEAL]


def last_seen(recs):
    """The last deal (counted from 1) with a record from the leaver or to it."""
    name, starts = LEAVER.encode(), deal_starts(recs)
    return max(sum(1 for s in starts if s < r[0]) for r in recs if name in (r[1], r[2]))


@SCENARIOS.add("board", timeout=300, needs=("kalvor-web",))
def scenario_board(bindir):
    if find_chromium() is None:
        raise Skip("chromium is not installed (tools/install-deps.sh installs it)")
    need_programs(bindir, "kalvor-report", "kalvor-web")
    with Cleanup() as cleanup:
        work, game_dir, server = start_game(bindir, cleanup)
        board = work / "board" / "board.html"  # a folder of this user's alone, as play.sh's
        board.parent.mkdir(mode=0o700)
        report = Process([bindir / "kalvor-report", "--follow", "--board", board], game_dir, work,
                         "report")
        cleanup.add(report.kill)
        gateway = Gateway(bindir / "kalvor-web", game_dir, dummy_page(work / "page"),
                          extra=["--board", str(board)])
        cleanup.add(gateway.stop)
        wait_for("the board", lambda: board.exists() and Path(f"{board}.js").exists(), 20)
        browser = Chromium(1280, 720)
        cleanup.add(browser.close)
        browser.open(gateway.url + "board")
        browser.evaluate(WATCH)
        browser.wait_for("document.getElementById('deal').textContent === 'Deal 1'", 10)
        places = browser.evaluate("places()")
        players = students(bindir, game_dir, work, cleanup, BOTS, "bd", 5)
        leaver = students(bindir, game_dir, work, cleanup, 1, LEAVER[:-1], 6)
        game = Game(game_dir / SWAP)

        # Every verdict of the deals until the leaver has been dropped and that deal has ended,
        # each looked for on the board at once.
        seen, slowest, dropped_in, drop_checked = 0, 0.0, None, False
        deadline = time.monotonic() + 220
        while dropped_in is None or ended_deals(game) < dropped_in:
            if time.monotonic() > deadline:
                raise Failure(f"{LEAVER} was not dropped in a deal that ended within 220 s: "
                              + game.summary())
            if not (report.alive() and players.alive()):
                raise Failure(f"a program ended: {report.err()} {players.err()}")
            recs = game.recs()
            starts = deal_starts(recs)
            if leaver.alive() and judged_and_over(recs):
                leaver.stop()
                # Seen in deal L, kept through L + 1, dropped at the start of L + 2.
                dropped_in = last_seen(game.recs()) + 2
                wait_for(f"{LEAVER} in the top ten", lambda: LEAVER in top_names(browser), LATEST,
                         lambda: str(top_names(browser)))
            if dropped_in is not None and len(starts) >= dropped_in and not drop_checked:
                drop_checked = True
                try:
                    wait_for(f"{LEAVER} to leave the top ten",
                             lambda: LEAVER not in top_names(browser), LATEST)
                except Failure:
                    raise Failure(f"{LEAVER} is still in the top ten {LATEST} s after deal "
                                  f"{dropped_in} began: {top_names(browser)}")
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
            names = [r[2].decode() for r in got] + [""] * (15 - len(got))
            names_now = "[...Array(15).keys()].map(k => document.getElementById('a' + k)" \
                        ".textContent)"
            try:
                browser.wait_for(
                    f"document.getElementById('deal').textContent === 'Deal {deal_no}' && "
                    f"document.getElementById('answered').textContent === {want!r} && "
                    f"JSON.stringify({names_now}) === {json.dumps(compact(names))}", LATEST)
            except Exception:
                raise Failure(f"the board shows {text(browser, 'deal')!r}, "
                              f"{text(browser, 'answered')!r}, {browser.evaluate(names_now)} "
                              f"{LATEST} s after deal {deal_no}'s verdict, not {want!r}, "
                              f"{names}")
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
        # The top ten are the standings at the end of those still at the table, ranked among
        # themselves.
        from expected import expected_standings
        kept = [r for r in expected_standings(dump(bindir, game_dir / SWAP))
                if r[1] != LEAVER and r[2]][:10]
        want, above = [], 0
        for i, r in enumerate(kept):
            if i and r[2] != kept[i - 1][2]:
                above = i
            want.append([str(above + 1), r[1], r[2]])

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
