#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""One table of every kind of player, with the real server: a native window (the player's
program under Xvfb, keys by xdotool), two browsers (the page in headless chromium, through a real
kalvor-web) and three bots; for three deals every answer is judged in its own deal.
Usage: mixed_table.py --bin DIR
Skips where chromium, tmux, Xvfb or xdotool, or the page (emscripten), is missing."""

import subprocess
import tempfile
import time
from pathlib import Path

from devtools import BrowserError, Chromium, need_chromium
from gateway_process import Gateway, need_page
from kalvor_harness import (SWAP, Failure, Scenarios, Terminal, need_tools, read_bytes, records,
                            run_with_bin, wait_for)
from kalvor_swap import (ALL, ANSWER, DEAL, LOGIN_ACCEPTED, RIGHT, SERVER, VERDICTS, kind,
                         read_answer, read_deal)
from load_client import Solver
from page_game import Shot
from window_session import ANSWER_INDICATOR, LOGIN_SCREEN, PALETTE, Display, Screenshot

DEALS = 3
BROWSERS = [b"web1", b"web2"]
NATIVE = b"native"
BOTS = [b"bot1", b"bot2", b"bot3"]


def deals_and_answers(data, since):
    """The deals from `since` on, each with its answers and verdicts by name."""
    deals = []
    for _, s, r, b in records(data, since):
        if s == SERVER and r == ALL and kind(b) == DEAL:
            deals.append({"numbers": read_deal(b).numbers, "answers": {}, "verdicts": {}})
        elif deals and r == SERVER and kind(b) == ANSWER:
            deals[-1]["answers"].setdefault(s, b)
        elif deals and s == SERVER and kind(b) in VERDICTS:
            deals[-1]["verdicts"].setdefault(r, b)
    return deals


def native_shows(display, pixels):
    """Whether the native window, once it has the focus, shows these pixels."""
    window = display.focused()
    if window is None:
        return False
    try:
        shot = Screenshot(display.ppm(window))
    except Failure:  # a window just shown may not be read back yet: looked at again
        return False
    return all(shot.frame(x, y) == PALETTE[c] for x, y, c in pixels)


def native_line_open(display):
    return native_shows(display, [(x, y, 5) for x, y in ANSWER_INDICATOR])


def browser_line_open(browser):
    shot = Shot(browser.canvas()[2])
    return all(shot.colour(x, y) == 5 for x, y in ANSWER_INDICATOR)


def native_said(display, window, err, swap, name):
    """What tells why the window's player was not let in: whether it still runs, what it wrote
    to its standard error and the swap file's records from or to it."""
    err.flush()
    err.seek(0)
    state = "running" if window.poll() is None else f"ended with {window.returncode}"
    mine = [(s, r, b[:40]) for _, s, r, b in records(read_bytes(swap)) if name in (s, r)]
    login = native_shows(display, LOGIN_SCREEN)
    return (f" (the window {state}, {'showing' if login else 'not showing'} its login dialog; "
            f"its standard error: {err.read()[-2000:]!r}; its records: {mine[-10:]!r})")


def scenario_mixed_table(bin_dir):
    need_tools("tmux", "Xvfb", "xdotool")
    need_chromium()
    page_files = need_page(bin_dir)
    solver = Solver(bin_dir / "kalvor-24")
    failures = []
    with tempfile.TemporaryDirectory(prefix="kalvor-mixed-") as tmp:
        game = Path(tmp) / "game"
        game.mkdir()
        swap = game / SWAP
        term = Terminal(tmp, session="mixed")
        gateway = bots = window = None
        window_err = open(Path(tmp) / "kalvor.err", "w+b")
        browsers = []
        try:
            term.start_server("server", bin_dir / "server", game)
            # The two chromiums are two students' machines behind the one loopback address:
            # each loads its page over connections of its own.
            gateway = Gateway(bin_dir / "kalvor-web", game, page_files,
                              extra=("--per-address", str(len(BROWSERS))))
            with Display() as display:
                def welcomed(name):
                    return any(s == SERVER and r == name and kind(b) == LOGIN_ACCEPTED
                               for _, s, r, b in records(read_bytes(swap)))

                window = subprocess.Popen([str(bin_dir / "kalvor"), "--dir", str(game), "--mute"],
                                          env=display.env(), stdout=subprocess.DEVNULL,
                                          stderr=window_err)
                wait_for("the native window's login dialog", lambda: native_shows(
                    display, LOGIN_SCREEN), timeout=30, detail=lambda: native_said(
                        display, window, window_err, swap, NATIVE))
                if not display.log_in(NATIVE.decode(), lambda: welcomed(NATIVE)):
                    raise Failure("the native player was not let in"
                                  + native_said(display, window, window_err, swap, NATIVE)
                                  + display.windows_seen())
                for name in BROWSERS:
                    b = Chromium()
                    browsers.append(b)
                    b.open(gateway.url)
                    b.pump(1)
                    b.type(name.decode())
                    b.key("Enter")
                    wait_for(f"{name!r} let in", lambda: welcomed(name), timeout=15)
                bots = subprocess.Popen([str(bin_dir / "kalvor-bot"), "3", "--dir", str(game),
                                         "--seed", "1", "--think", "1"],
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
                for name in BOTS:
                    wait_for(f"{name!r} let in", lambda: welcomed(name), timeout=15)
                # From the deal running now, which those who came during it cannot answer: it
                # ends once the players it began with have answered, and the next ones are
                # everybody's.
                since = max(o for o, s, r, b in records(read_bytes(swap))
                            if s == SERVER and r == ALL and kind(b) == DEAL)
                for number in range(DEALS + 1):
                    deal = wait_for(f"deal {number}", lambda: (deals_and_answers(
                        read_bytes(swap), since)[number:] or [None])[0], timeout=70)
                    answer = read_answer(solver.answer(deal["numbers"])).decode()
                    # Typed as a player types once the answer line is open; a player whose line
                    # was not open yet (a busy machine reads the deal late) types again.
                    deal_at = len(deals_and_answers(read_bytes(swap), since)) - 1

                    def answered(name):
                        d = deals_and_answers(read_bytes(swap), since)
                        return len(d) > deal_at + 1 or name in d[deal_at]["answers"]

                    def native_types():
                        display.xdotool("key", "--delay", "5", *["BackSpace"] * 20)
                        display.xdotool("type", "--delay", "20", answer)
                        display.xdotool("key", "Return")

                    def browser_types(b):
                        for _ in range(20):
                            b.key("Backspace")
                        b.type(answer)
                        b.key("Enter")

                    typists = [(NATIVE, native_types, lambda: native_line_open(display))] + [
                        (name, lambda b=b: browser_types(b), lambda b=b: browser_line_open(b))
                        for name, b in zip(BROWSERS, browsers)]
                    for name, types, line_open in typists:
                        for _ in range(5):
                            # Keys typed before the line opens (the deal's tune and roll call
                            # come first, slowly on a busy machine) are lost, and the rest would
                            # make a wrong answer.
                            deadline = time.monotonic() + 15
                            while (time.monotonic() < deadline and not answered(name)
                                   and not line_open()):
                                time.sleep(0.1)
                            if answered(name):
                                break
                            types()
                            deadline = time.monotonic() + 3
                            while time.monotonic() < deadline and not answered(name):
                                time.sleep(0.1)
                            if answered(name):
                                break
                    wait_for(f"deal {number} to end", lambda: len(deals_and_answers(
                        read_bytes(swap), since)) > number + 1, timeout=70)
                deals = deals_and_answers(read_bytes(swap), since)[1:DEALS + 1]
                everybody = [NATIVE, *BROWSERS, *BOTS]
                for number, deal in enumerate(deals, 1):
                    for name in everybody:
                        if name not in deal["answers"]:
                            failures.append(f"deal {number}: no answer from {name.decode()}")
                        elif name not in deal["verdicts"]:
                            failures.append(f"deal {number}: {name.decode()}'s answer "
                                            "not judged in its deal")
                        elif name not in BOTS and kind(deal["verdicts"][name]) != RIGHT:
                            failures.append(f"deal {number}: {name.decode()}'s answer judged "
                                            f"{deal['verdicts'][name]!r}")
                if len(deals) < DEALS:
                    failures.append(f"only {len(deals)} deals were played")
        except (Failure, BrowserError) as e:
            failures.append(f"{e}\nkalvor-web: {gateway.stderr() if gateway else ''}")
        finally:
            for b in browsers:
                b.close()
            for p in (bots, window):
                if p is not None:
                    p.terminate()
                    try:
                        p.wait(timeout=10)
                    except subprocess.TimeoutExpired:
                        p.kill()
            if gateway is not None:
                gateway.stop()
            term.close()
            window_err.close()
    if failures:
        raise Failure("\n".join(failures))


SCENARIOS = Scenarios()
# The window's leak suppressions under LeakSanitizer, as in its own tests.
LEAKS = Path(__file__).resolve().parent.parent / "window" / "leaks.supp"
SCENARIOS.add("mixed_table", timeout=400, needs=["server", "kalvor", "kalvor-bot", "kalvor-24"],
              env=[f"LSAN_OPTIONS=suppressions={LEAKS}:print_suppressions=0"])(scenario_mixed_table)

if __name__ == "__main__":
    run_with_bin(SCENARIOS)
