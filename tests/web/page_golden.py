#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The page draws every screen of the window's golden images (tests/kalvor/golden) at 0 differing
pixels: the real page in headless chromium, through a real kalvor-web, keys typed as a person
types them, the server's records written into the swap file by this test. The page's clock is
this test's (page_clock.js), so each frame is taken at the tick the golden tests take it; and at
twice the frame's size the screen shows each game pixel as a sharp 2x2 square, centred.
Usage: page_golden.py --bin DIR
Skips where chromium, or the page (emscripten), is missing."""

import struct
import tempfile
import zlib
from pathlib import Path

from devtools import BrowserError, Chromium, decode_png, need_chromium
from gateway_process import Gateway, need_page
from kalvor_harness import SWAP, Failure, Scenarios, read_bytes, records, run_with_bin, wait_for
from kalvor_swap import (ALL, LOGIN, LOST_LINE, NAME_TAKEN, SERVER, SERVER_FULL, VALUE, chat, deal,
                         login_accepted, only, right, send, standing, ticks, wrong)

HERE = Path(__file__).resolve().parent
ROOT = HERE.parent.parent

GOLDEN = ROOT / "tests" / "kalvor" / "golden"
CLOCK = (HERE / "page_clock.js").read_text()

# A real login (typed at tick 1, accepted at 5) starts the playing loop at this tick: the
# verdict is read after a second's wait (tick 19), its tune takes 4 ticks and another second
# follows. The window's golden tests start the loop at 40; this test takes every moment of theirs
# this many ticks later. The login grants a long deal, so that the time bar at the loop's start
# is empty, as theirs is.
PLAY = 41
SHIFT = PLAY - 40


def tick_ms(tick):
    """A moment, in the page's ms, just inside `tick`: its timers for the tick not yet due (they
    are rounded up to whole ms), its clock already there."""
    return tick * 1000.0 / ticks.RATE + 0.01


def png_rgb(path, width, height, rgb):
    raw = b"".join(b"\0" + rgb[y * width * 3:(y + 1) * width * 3] for y in range(height))

    def chunk(kind, data):
        crc = zlib.crc32(kind + data)
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)
    Path(path).write_bytes(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(
        ">IIBBBBB", width, height, 8, 2, 0, 0, 0)) + chunk(b"IDAT", zlib.compress(raw)) +
        chunk(b"IEND", b""))


class Page:
    """The page in chromium, on the test's clock, against the game directory's swap file."""

    def __init__(self, browser, gateway, game):
        self.b, self.game = browser, game
        browser.before_each_page(CLOCK)
        browser.page("Emulation.setDeviceMetricsOverride", width=1400, height=1000,
                     deviceScaleFactor=1, mobile=False)
        browser.open(gateway.url)
        browser.wait_for("window.__clock && window.__clock.pending() > 0", 20,
                         "the game's first wait")
        self.received = 0

    def at(self, tick):
        """The page's clock at the start of `tick`, every timer before it run."""
        self.b.evaluate(f"window.__clock.setTo({tick_ms(tick)})")

    def records_heard(self, count):
        self.received += count
        self.b.wait_for(f"window.__received >= {self.received}", 10,
                        f"{self.received} records at the page")

    def say(self, tick, to, body, sender=SERVER, heard=1):
        """A record written at the start of `tick`, and heard by the page before it goes on."""
        self.at(tick)
        send(self.game / SWAP, sender, to, body)
        self.records_heard(heard)

    def written(self, what, wanted):
        wait_for(what, lambda: wanted in [(s, r, b) for _, s, r, b in
                                          records(read_bytes(self.game / SWAP))], timeout=10)

    def frame(self):
        width, height, rgba = self.b.canvas()
        if (width, height) != (640, 480):
            raise Failure(f"the canvas is {width}x{height}")
        return bytes(b for i, b in enumerate(rgba) if i % 4 != 3)


def compare(name, rgb, out_dir, failures):
    width, height, want = decode_png((GOLDEN / f"{name}.png").read_bytes())
    differing = sum(1 for i in range(0, len(want), 3) if want[i:i + 3] != rgb[i:i + 3])
    if differing:
        out_dir.mkdir(parents=True, exist_ok=True)
        png_rgb(out_dir / f"page-{name}.png", 640, 480, rgb)
        failures.append(f"{name}: {differing} of 307200 pixels differ "
                        f"(the page's frame: {out_dir / f'page-{name}.png'})")
    return differing


def log_in(page, welcome=login_accepted(59)):
    page.at(1)
    page.b.type("alice")
    page.b.key("Enter")
    page.written("the login", (b"alice", SERVER, only(LOGIN)))
    page.say(5, b"alice", welcome)


def login_name_entry(page, shots):
    page.at(1)
    page.b.type("alice")
    page.at(3)
    shots["login_name_entry"] = page.frame()
    page.at(5)
    page.b.key("Escape")


def login_waiting_and_accepted(page, shots):
    log_in(page)
    page.at(10)
    shots["login_waiting"] = page.frame()
    page.at(30)
    shots["login_accepted"] = page.frame()


def login_refused(name, reply, shown_at):
    def scenario(page, shots):
        page.at(1)
        page.b.type("alice")
        page.b.key("Enter")
        page.written("the login", (b"alice", SERVER, only(LOGIN)))
        if reply:
            page.say(5, b"alice", reply)
        page.at(shown_at + 6)
        shots[name] = page.frame()
    return scenario


def playing(name, dealt, script, shot_at):
    """As the golden tests' playing screens, every moment SHIFT ticks later."""
    def scenario(page, shots):
        log_in(page, login_accepted(150))
        if dealt:
            page.say(45 + SHIFT, ALL, deal((1, 2, 3, 4), 3, [(b"bob", 120), (b"alice", 100),
                                                             (b"carol", 90)], 62))
            page.say(55 + SHIFT, b"alice", standing(100, 120, 90, 2))
        script(page)
        page.at(shot_at + SHIFT)
        shots[name] = page.frame()
    return scenario


def answering(text, verdict):
    def script(page):
        page.at(68 + SHIFT)
        page.b.type(text)
        if verdict:
            page.say(75 + SHIFT, b"alice", verdict)
    return script


def chatting(page):
    page.say(68 + SHIFT, ALL, chat(b"hello all"), b"bob")
    page.say(68 + SHIFT, ALL, chat(b"good luck!"), b"carol")
    page.at(70 + SHIFT)
    page.b.key("ArrowDown")
    page.b.key("ArrowDown")
    page.at(71 + SHIFT)
    page.b.type("hi")
    page.b.key("Enter")
    page.records_heard(1)  # the line comes back through the file
    page.at(72 + SHIFT)
    page.b.type("next line")


SCREENS = [
    login_name_entry,
    login_waiting_and_accepted,
    login_refused("login_name_used", only(NAME_TAKEN), 19),
    login_refused("login_server_full", only(SERVER_FULL), 19),
    login_refused("login_no_server", b"", 73),
    playing("playing_after_login", False, lambda page: None, 42),
    playing("playing_after_deal", True, answering("(1+2+3)*", None), 70),
    playing("playing_after_right", True, answering("(1+2+3)*4\r", right(50, 1, 0)), 80),
    playing("playing_after_wrong", True, answering("1+2+3+4\r", wrong(VALUE, 10)), 80),
    playing("playing_with_chat", True, chatting, 80),
    playing("lose_line", False, lambda page: page.say(45 + SHIFT, b"alice", only(LOST_LINE)),
            12 + 40),
]


def scaled(browser, rgb, failures):
    """At a factor of 2 the screen shows the frame as 2x2 squares, centred in the stage."""
    width, height, screen = browser.screenshot()
    factor = 2
    stage_w = browser.evaluate("document.getElementById('stage').clientWidth")
    left = (stage_w - 640 * factor) // 2
    top = (height - 480 * factor) // 2
    differing = 0
    for y in range(480 * factor):
        row = (top + y) * width
        for x in range(640 * factor):
            src = ((y // factor) * 640 + x // factor) * 3
            at = (row + left + x) * 3
            if screen[at:at + 3] != rgb[src:src + 3]:
                differing += 1
    if differing:
        failures.append(f"at twice the size, {differing} screen pixels differ from the frame's "
                        f"2x2 squares (screen {width}x{height}, frame at {left},{top})")
    above = (top - 1) * width * 3
    if screen[0:3] != b"\0\0\0" or screen[above:above + 3] != b"\0\0\0":
        failures.append("the page around the frame is not black")


def scenario_page_golden(bin_dir):
    need_chromium()
    page_files = need_page(bin_dir)
    out_dir = bin_dir.parent / "golden-actual"
    failures = []
    with tempfile.TemporaryDirectory(prefix="kalvor-page-golden-") as tmp:
        for number, scenario in enumerate(SCREENS):
            game = Path(tmp) / str(number)
            game.mkdir(parents=True)
            (game / SWAP).write_bytes(b"")
            gateway = Gateway(bin_dir / "kalvor-web", game, page_files)
            shots = {}
            try:
                with Chromium() as browser:
                    page = Page(browser, gateway, game)
                    scenario(page, shots)
                    for name, rgb in shots.items():
                        compare(name, rgb, out_dir, failures)
                    if "playing_after_right" in shots:
                        scaled(browser, shots["playing_after_right"], failures)
                    if browser.console:
                        failures.append(f"the console says: {browser.console}")
            except (Failure, BrowserError) as e:
                failures.append(f"{sorted(shots) or scenario}: {e}\nkalvor-web: {gateway.stderr()}")
            finally:
                gateway.stop()
    if failures:
        raise Failure("\n".join(failures))


SCENARIOS = Scenarios()
SCENARIOS.add("page_golden")(scenario_page_golden)

if __name__ == "__main__":
    run_with_bin(SCENARIOS)
