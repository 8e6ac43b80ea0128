#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The page against the real server, through a real kalvor-web, in headless chromium, keys typed
as a person types them: log in; a right answer, a wrong one and "No Answer", each judged by the
server and shown; chat; Alt+X back to the name; Esc, the page's word that the game has ended, and
"Play again"; then the gateway lost in the middle of a game: the red box, and the page's word why.
Usage: page_game.py --bin DIR
Skips where chromium, tmux or the page (emscripten) is missing."""

import signal
import subprocess

from devtools import BrowserError, Chromium, need_chromium
from gateway_process import served_game
from page_golden import png_rgb
from window_session import ANSWER_INDICATOR, LOGIN_SCREEN, PALETTE, PLAYING_SCREEN
from kalvor_harness import SWAP, Failure, Scenarios, read_bytes, records, run_with_bin, wait_for
from kalvor_swap import (ALL, DEAL, LOGIN_ACCEPTED, RIGHT, ROLL_CALL, SERVER, WRONG, answer, chat,
                         kind, no_answer_claim, only, read_deal)

RED_BOX = [(2, 240, 4), (637, 240, 4), (320, 236, 4)]


class Shot:
    def __init__(self, rgba):
        self.rgba = rgba

    def colour(self, x, y):
        i = (y * 640 + x) * 4
        r, g, b = self.rgba[i:i + 3]
        rgb = (r << 16) | (g << 8) | b
        return PALETTE.index(rgb) if rgb in PALETTE else -1

    def shows(self, pixels):
        return all(self.colour(x, y) == c for x, y, c in pixels)

    def count(self, colour, x0, y0, x1, y1):
        return sum(1 for y in range(y0, y1 + 1) for x in range(x0, x1 + 1)
                   if self.colour(x, y) == colour)

    def dialog_line(self, line, colour):
        top = 80 + 10 * line
        return self.count(colour, 230, top, 614, top + 7) > 20


class Game:
    def __init__(self, bin_dir, game, browser, gateway):
        self.bin, self.game, self.b, self.gw = bin_dir, game, browser, gateway

    def shot(self):
        return Shot(self.b.canvas()[2])

    def wait_screen(self, what, test, timeout=15):
        return wait_for(what, lambda: test(self.shot()), timeout=timeout,
                        detail=lambda: f"console: {self.b.console}\nkalvor-web: {self.gw.stderr()}")

    def records(self, since=0):
        return [(o, s, r, b) for o, s, r, b in records(read_bytes(self.game / SWAP), since)]

    def end(self):
        return len(read_bytes(self.game / SWAP))

    def wait_record(self, what, since, test, timeout=20):
        return wait_for(what, lambda: next((r for r in self.records(since) if test(*r[1:])), None),
                        timeout=timeout, detail=lambda: f"kalvor-web: {self.gw.stderr()}")

    def log_in(self, name):
        self.wait_screen("the login screen", lambda s: s.shows(LOGIN_SCREEN))
        since = self.end()
        self.b.type(name.decode())
        self.b.key("Enter")
        welcome = self.wait_record("the server's welcome", since,
                                   lambda s, r, b: s == SERVER and r == name
                                   and kind(b) == LOGIN_ACCEPTED)
        self.wait_screen("the playing screen", lambda s: s.shows(PLAYING_SCREEN))
        return welcome[0]

    def next_deal(self, name, since):
        """The numbers of the next deal, once the page has the answer line open."""
        deal = self.wait_record("a deal", since, lambda s, r, b: s == SERVER and r == ALL
                                and kind(b) == DEAL, timeout=30)
        self.wait_record("the roll-call answer", deal[0],
                         lambda s, r, b: s == name and r == SERVER and b == only(ROLL_CALL))
        self.wait_screen("the answer line open", lambda s: all(
            s.colour(x, y) == 5 for x, y in ANSWER_INDICATOR))
        return list(read_deal(deal[3]).numbers), deal[0]

    def verdict(self, name, since, wanted):
        return self.wait_record(f"the verdict {wanted!r}", since,
                                lambda s, r, b: s == SERVER and r == name and kind(b) == wanted)


def solve(bin_dir, numbers):
    out = subprocess.run([str(bin_dir / "kalvor-24"), *map(str, numbers)], capture_output=True,
                         text=True, timeout=10).stdout.strip()
    return out


def play(g, failures):
    name = b"webby"
    at = g.log_in(name)

    # A right answer: judged, and the dialog shows the answer and the praise.
    numbers, at = g.next_deal(name, at)
    expression = solve(g.bin, numbers)
    g.b.type(expression)
    g.b.key("Enter")
    g.wait_record("the answer in the file", at,
                  lambda s, r, b: s == name and b == answer(expression.encode()))
    g.verdict(name, at, RIGHT)
    g.wait_screen("the right verdict in the dialog log", lambda s: s.dialog_line(9, 11)
                  and s.dialog_line(10, 15) and s.dialog_line(11, 10) and s.dialog_line(12, 10))

    # A wrong one.
    numbers, at = g.next_deal(name, at + 1)
    g.b.type("1+1")
    g.b.key("Enter")
    g.verdict(name, at, WRONG)

    # "No Answer" (every deal has an answer here, so it is judged wrong).
    numbers, at = g.next_deal(name, at + 1)
    g.b.key("ArrowDown")
    g.b.key("Enter")
    g.wait_record("the claim", at, lambda s, r, b: s == name and r == SERVER
                  and b == no_answer_claim())
    g.verdict(name, at, WRONG)

    # Chat, read back through the file into the talk log.
    g.b.key("ArrowDown")
    g.b.type("hello all")
    g.b.key("Enter")
    g.wait_record("the chat line", at,
                  lambda s, r, b: s == name and r == ALL and b == chat(b"hello all"))
    g.wait_screen("the chat line in the talk log", lambda s: s.count(15, 24, 380, 300, 440) > 40)

    # Alt+X: back to the name entry; Esc: the page says the game has ended; and again.
    g.b.key("x", alt=True)
    g.wait_screen("the login screen after Alt+X", lambda s: s.shows(LOGIN_SCREEN))
    g.gw.wait_line(r": webby leaves|: webby joins")
    g.b.key("Escape")
    g.b.wait_for("!document.getElementById('notice').hidden", 10, "the page's notice")
    text = g.b.evaluate("document.getElementById('notice-text').textContent")
    if text != "The game has ended.":
        failures.append(f"after Esc the page says {text!r}")
    g.b.evaluate("document.getElementById('again').click()")
    g.b.wait_for("document.readyState === 'complete' && document.getElementById('notice').hidden",
                 10, "the page again")
    g.wait_screen("the login screen, played again", lambda s: s.shows(LOGIN_SCREEN))

    # The gateway lost in the middle of a game: no red box, the page's word that it tries again.
    g.log_in(b"webby2")
    g.gw.stop(signal.SIGKILL)
    g.b.wait_for("!document.getElementById('notice').hidden", 15, "the page's notice")
    text = g.b.evaluate("document.getElementById('notice-text').textContent")
    if text != "Connection to the room lost, trying again\u2026":
        failures.append(f"with the gateway lost the page says {text!r}")
    if g.shot().shows(RED_BOX):
        failures.append("with the gateway lost the page shows the swap file's red box")


def scenario_page_game(bin_dir):
    need_chromium()
    failures = []
    try:
        with served_game(bin_dir, "kalvor-page-game-") as (game, gateway), Chromium() as browser:
            browser.open(gateway.url)
            try:
                play(Game(bin_dir, game, browser, gateway), failures)
            except Failure:
                # What the page showed, for whoever reads the failure.
                out = bin_dir.parent / "golden-actual"
                out.mkdir(parents=True, exist_ok=True)
                width, height, rgba = browser.canvas()
                png_rgb(out / "page-game-failure.png", width, height,
                        bytes(b for i, b in enumerate(rgba) if i % 4 != 3))
                print(f"the page's frame: {out / 'page-game-failure.png'}")
                raise
            console = [c for c in browser.console if "Swap File Wrong." not in c
                       and "lost the game's gateway" not in c]
            if console:
                failures.append(f"the console says: {console}")
    except (Failure, BrowserError) as e:
        failures.append(str(e))
    if failures:
        raise Failure("\n".join(failures))


SCENARIOS = Scenarios()
SCENARIOS.add("page_game", needs=["server", "kalvor-24"])(scenario_page_game)

if __name__ == "__main__":
    run_with_bin(SCENARIOS)
