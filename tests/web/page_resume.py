#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A student's page in headless chromium, against the real server through a real kalvor-web, comes
back as the name it held, with its seat and score at the server, whatever broke the line: a
reload, Alt+X and the same name again, a tab frozen across a deal start, the gateway stopped for
20 s, the gateway restarted. Stopped for 90 s, the server has dropped the name meanwhile: the page
comes back to the name entry with the name typed in. A second tab, without the token, is refused
the name as before. A tab woken to a socket that reaches nothing finds out and comes back. Each
case is a scenario of its own (they run side by side).
Usage: page_resume.py --bin DIR [CASE...]
Skips where chromium, tmux or the page (emscripten) is missing."""

import signal
import socket
import tempfile
import time
from pathlib import Path

from devtools import Chromium, need_chromium
from gateway_process import Gateway, need_page
from page_game import Game, solve
from window_session import LOGIN_SCREEN, PLAYING_SCREEN
from kalvor_harness import Failure, Scenarios, Terminal, need_tools, run_with_bin
from kalvor_swap import (LOGIN, RIGHT, SERVER, STANDING, kind, only, read_right,
                         read_standing)

NAME = b"anna"
NOTICE_SHOWN = "!document.getElementById('notice').hidden"
# What "back" means in a test: the line's return to the score's, with room for a loaded machine
# (bench/resume_figures.py measures the time itself).
BACK = 10


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Room:
    """The server, a gateway on a port of its own, and anna playing in chromium with a right
    answer behind her, so that her score is not the one a newcomer gets."""

    def __init__(self, bin_dir, tmp):
        self.bin, self.tmp = bin_dir, Path(tmp)
        self.game = self.tmp / "game"
        self.game.mkdir()
        self.term = Terminal(tmp, session="resume")
        self.gateway = self.g = None

    def start(self, browser):
        bin_dir = self.bin
        self.term.start_server("server", bin_dir / "server", self.game)
        self.port = free_port()
        self.start_gateway()
        self.b = browser
        browser.open(self.gateway.url)
        self.g = Game(bin_dir, self.game, browser, self.gateway)
        at = self.g.log_in(NAME)
        numbers, at = self.g.next_deal(NAME, at)
        self.b.type(solve(bin_dir, numbers))
        self.b.key("Enter")
        verdict = self.g.verdict(NAME, at, RIGHT)
        self.score = 100 + read_right(verdict[3]).points
        self.at = verdict[0]

    def start_gateway(self):
        # Two players behind the one address: the second tab is another chromium, with page
        # connections of its own beside the first's.
        self.gateway = Gateway(self.bin / "kalvor-web", self.game, need_page(self.bin),
                               extra=("--per-address", "2"), port=self.port,
                               state_dir=self.tmp / "state")
        if self.g is not None:
            self.g.gw = self.gateway

    def close(self):
        if self.gateway is not None and not self.gateway.ended():
            self.gateway.process.send_signal(signal.SIGCONT)
            self.gateway.stop(signal.SIGKILL)
        self.term.close()

    def back(self, since, what):
        """Anna's standing from the server after byte `since`, at her score, and the page on its
        playing screen with no notice; the seconds it took."""
        start = time.monotonic()
        got = self.g.wait_record(
            f"anna's standing after {what}", since,
            lambda s, r, b: s == SERVER and r == NAME and kind(b) == STANDING, timeout=BACK)
        score = read_standing(got[3]).score
        if score != self.score:
            raise Failure(f"after {what} anna's score is {score}, not {self.score}")
        self.g.wait_screen(f"the playing screen after {what}", lambda s: s.shows(PLAYING_SCREEN),
                           timeout=BACK)
        if self.b.evaluate(NOTICE_SHOWN):
            raise Failure(f"after {what} the page still shows its notice")
        return time.monotonic() - start

    def deal_after(self, since, timeout=70):
        return self.g.wait_record("the next deal", since,
                                  lambda s, r, b: s == SERVER and kind(b) == b"g", timeout=timeout)


def reload_mid_deal(room):
    since = room.g.end()
    room.b.evaluate("location.reload()")
    room.back(since, "a reload")
    room.gateway.wait_line(r": anna resumes with its token")


def alt_x_and_the_same_name(room):
    room.b.key("x", alt=True)
    room.g.wait_screen("the login screen after Alt+X", lambda s: s.shows(LOGIN_SCREEN))
    since = room.g.end()
    room.b.type(NAME.decode())
    room.b.key("Enter")
    room.back(since, "Alt+X and the same name")


def frozen_across_a_deal_start(room):
    room.b.page("Page.setWebLifecycleState", state="frozen")
    try:
        deal = room.deal_after(room.at)
        time.sleep(2)
    finally:
        room.b.page("Page.setWebLifecycleState", state="active")
    room.back(deal[0], "a frozen tab woke")


def stopped(seconds):
    def case(room):
        room.gateway.process.send_signal(signal.SIGSTOP)
        time.sleep(seconds)
        since = room.g.end()
        room.gateway.process.send_signal(signal.SIGCONT)
        room.back(since, f"the gateway stopped {seconds} s")
    return case


def stopped_until_dropped(room):
    """Stopped for 90 s right after a deal's end: the next deal passes without anna's roll call,
    so the server drops her at the one after it, and the gateway, reading that deal's start,
    tells her page in the server's words ("r")."""
    room.gateway.process.send_signal(signal.SIGSTOP)
    try:
        time.sleep(90)
    finally:
        room.gateway.process.send_signal(signal.SIGCONT)
    room.gateway.wait_line(r"anna is not this socket's any more \(not seen by the server",
                           timeout=BACK)
    since = room.g.end()
    # The page again, at the name entry with "anna" in its field (white on the field's green).
    room.g.wait_screen("the name entry with the name in it", lambda s: s.shows(LOGIN_SCREEN)
                       and s.count(15, 285, 282, 330, 292) > 10, timeout=BACK + 5)
    time.sleep(1.5)
    logins = [r for r in room.g.records(since) if r[1] == NAME and r[3] == only(LOGIN)]
    if logins:
        raise Failure("without a token the page logged in by itself")
    room.b.key("Enter")
    room.g.wait_record("the server's welcome", since,
                       lambda s, r, b: s == SERVER and r == NAME and kind(b) == b"q", timeout=BACK)


def woken_to_a_silent_socket(room):
    """A lid closed: the tab wakes to a socket that the browser still takes for open, but that
    reaches nothing (the gateway stopped). The page finds out, says so, and comes back once the
    gateway does."""
    room.gateway.process.send_signal(signal.SIGSTOP)
    try:
        room.b.evaluate("document.dispatchEvent(new Event('resume'))")
        room.b.wait_for(NOTICE_SHOWN, 10, "the page's notice")
    finally:
        since = room.g.end()
        room.gateway.process.send_signal(signal.SIGCONT)
    room.back(since, "a tab woken to a silent socket")


def gateway_restarted(room):
    since = room.g.end()
    room.gateway.stop(signal.SIGTERM)
    room.b.wait_for(NOTICE_SHOWN, 10, "the page's notice")
    text = room.b.evaluate("document.getElementById('notice-text').textContent")
    if text != "Connection to the room lost, trying again\u2026":
        raise Failure(f"with the gateway gone the page says {text!r}")
    room.start_gateway()
    room.back(since, "the gateway restarted")
    room.gateway.wait_line(r": anna resumes with its token")


def second_tab_without_the_token(room):
    with Chromium() as other:
        other.open(room.gateway.url)
        g2 = Game(room.bin, room.game, other, room.gateway)
        g2.wait_screen("the second tab's login screen", lambda s: s.shows(LOGIN_SCREEN))
        other.type(NAME.decode())
        other.key("Enter")
        room.gateway.wait_line(r": name taken: anna", timeout=BACK)
    if any(": anna leaves" in line for line in room.gateway.lines()):
        raise Failure("the second tab's try cost anna her name")
    # Anna herself is still in: her next roll call is answered.
    room.back(room.deal_after(room.at)[0], "the second tab's try")


CASES = {
    "reload": reload_mid_deal,
    "alt_x": alt_x_and_the_same_name,
    "frozen": frozen_across_a_deal_start,
    "stopped_20s": stopped(20),
    "stopped_90s": stopped_until_dropped,
    "woken_silent": woken_to_a_silent_socket,
    "restarted": gateway_restarted,
    "second_tab": second_tab_without_the_token,
}

SCENARIOS = Scenarios()


def add_case(name, case):
    @SCENARIOS.add("resume_" + name, timeout=300, needs=["server", "kalvor-24"])
    def scenario(bin_dir):
        need_tools("tmux")
        need_chromium()
        need_page(bin_dir)
        with tempfile.TemporaryDirectory(prefix="kalvor-resume-") as tmp:
            room = Room(bin_dir, tmp)
            try:
                with Chromium() as browser:
                    room.start(browser)
                    case(room)
            except Failure as e:
                said = room.gateway.stderr() if room.gateway else ""
                raise Failure(f"{name}: {e}\nkalvor-web:\n{said}") from None
            finally:
                room.close()


for case_name, case_fn in CASES.items():
    add_case(case_name, case_fn)

if __name__ == "__main__":
    run_with_bin(SCENARIOS)
