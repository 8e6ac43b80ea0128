#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The page on the room's devices, in headless chromium against the real server through a real
kalvor-web: a tablet, a phone upright and on its side, and a desktop with a touch screen. On each
a student plays with taps only: the name through the system keyboard's path (text inserted as an
on-screen keyboard inserts it, an IME's composition, key code 229 and a deletion), a right
answer, a wrong one and "No Answer" on the keypad, a chat line, Leave; every record in the file
as a physical keyboard sends it. The frame's size and the keypad's place on each device, and a
key of a physical keyboard afterwards: the keypad goes, the key is typed once.
Usage: page_devices.py --bin DIR SCENARIO
Skips where chromium, tmux or the page (emscripten) is missing."""

import json
import time
from collections import namedtuple

from devtools import BrowserError, Chromium, need_chromium
from gateway_process import served_game
from page_game import Game, solve
from window_session import LOGIN_SCREEN
from kalvor_harness import Failure, Scenarios, run_with_bin
from kalvor_swap import (ALL, ANSWER, CHAT, LOGIN, LOGIN_ACCEPTED, RIGHT, SERVER, WRONG, answer,
                         chat, kind, no_answer_claim, only)

# pad: where the keypad goes against the frame ("right" or "below"); frame: its CSS size, or
# None where it fills the viewport's width.
Device = namedtuple("Device", "name width height ratio mobile pad frame")
DEVICES = [
    Device("tablet", 1024, 768, 1, True, "right", (640, 480)),
    Device("phone", 390, 844, 3, True, "below", None),
    Device("phone_landscape", 844, 390, 3, True, "right", (520, 390)),
    Device("desktop", 1366, 768, 1, False, "right", (640, 480)),
]

NAME = b"webby"
LAYOUT = """JSON.stringify((() => {
  const box = (e) => { const r = e.getBoundingClientRect();
                       return [r.left, r.top, r.right, r.bottom]; };
  const pad = document.getElementById('keypad');
  return { frame: box(document.getElementById('frame')), keypad: pad.hidden ? null : box(pad),
           buttons: [...document.querySelectorAll('button')].filter((b) => b.offsetParent)
                    .map((b) => [b.textContent, ...box(b)]),
           view: [innerWidth, innerHeight], scale: visualViewport.scale,
           focus: document.activeElement.id }; })())"""


class Taps:
    """A finger on the page, and the system keyboard's ways of putting text into it."""

    def __init__(self, browser):
        self.b = browser

    def layout(self):
        return json.loads(self.b.evaluate(LAYOUT))

    def at(self, x, y):
        self.b.page("Input.dispatchTouchEvent", type="touchStart", touchPoints=[{"x": x, "y": y}])
        self.b.page("Input.dispatchTouchEvent", type="touchEnd", touchPoints=[])

    def frame(self):
        left, top, right, bottom = self.layout()["frame"]
        self.at((left + right) / 2, (top + bottom) / 2)

    def button(self, key):
        box = self.b.evaluate(f"(() => {{ const r = document.querySelector("
                              f"'#keypad button[data-key=\"{key}\"]').getBoundingClientRect();"
                              " return [r.left, r.top, r.right, r.bottom]; })()")
        self.at((box[0] + box[2]) / 2, (box[1] + box[3]) / 2)
        time.sleep(0.03)  # a finger's pace: the game reads a key a tick

    def keys(self, text):
        """The keypad, a button a character (the digits of 10 to 13 one by one)."""
        for ch in text:
            self.button(ch)

    def unidentified(self):
        """An Android keyboard's keydown: key code 229, the text to follow as input."""
        params = dict(key="Unidentified", code="", windowsVirtualKeyCode=229,
                      nativeVirtualKeyCode=229)
        self.b.page("Input.dispatchKeyEvent", type="rawKeyDown", **params)
        return lambda: self.b.page("Input.dispatchKeyEvent", type="keyUp", **params)

    def system_keyboard(self, text):
        """Text as a plain on-screen keyboard inserts it, each key a 229 keydown."""
        for ch in text:
            up = self.unidentified()
            self.b.page("Input.insertText", text=ch)
            up()

    def compose(self, word):
        """A word built up in an IME's composition, then committed."""
        for n in range(1, len(word) + 1):
            self.b.page("Input.imeSetComposition", text=word[:n], selectionStart=n,
                        selectionEnd=n)
        self.b.page("Input.insertText", text=word)

    def delete(self):
        """The system keyboard's deletion: the browser's own edit of the field."""
        up = self.unidentified()
        self.b.evaluate("document.execCommand('delete')")
        up()


def overlaps(a, b):
    return a[0] < b[2] and b[0] < a[2] and a[1] < b[3] and b[1] < a[3]


def check_layout(device, layout, failures):
    """The frame's size, the keypad's place, every button on screen and off the frame."""
    where = device.name
    left, top, right, bottom = layout["frame"]
    width, height = right - left, bottom - top
    if device.frame is None:
        if width < 0.95 * device.width:
            failures.append(f"{where}: the frame is {width:.1f} CSS px wide of {device.width}")
    elif abs(width - device.frame[0]) > 0.5 or abs(height - device.frame[1]) > 0.5:
        failures.append(f"{where}: the frame is {width:.1f}x{height:.1f}, not {device.frame}")
    pad = layout["keypad"]
    if pad is None:
        failures.append(f"{where}: no keypad")
    elif device.pad == "below" and pad[1] < bottom - 0.5:
        failures.append(f"{where}: the keypad {pad} is not under the frame {layout['frame']}")
    elif device.pad == "right" and pad[0] < right - 0.5:
        failures.append(f"{where}: the keypad {pad} is not beside the frame {layout['frame']}")
    vw, vh = layout["view"]
    for face, *box in layout["buttons"]:
        if overlaps(box, layout["frame"]) or box[0] < 0 or box[1] < 0 or box[2] > vw + 0.5 \
                or box[3] > vh + 0.5:
            failures.append(f"{where}: the button {face!r} at {box} is on the frame or off screen")
    keypad_sizes = [(b[3] - b[1], b[4] - b[2]) for b in layout["buttons"]
                    if pad is not None and overlaps(b[1:], pad)]
    if keypad_sizes and min(min(s) for s in keypad_sizes) < 40:
        failures.append(f"{where}: keypad buttons as small as {min(keypad_sizes)} CSS px")


def play(device, g, taps, failures):
    b = g.b
    g.wait_screen("the login screen", lambda s: s.shows(LOGIN_SCREEN))
    if not device.mobile:
        # A mouse's page, as ever, until the screen is touched.
        layout = taps.layout()
        if layout["keypad"] is not None or layout["frame"] != [307, 144, 947, 624]:
            failures.append(f"{device.name} before a touch: {layout}")
        b.page("Emulation.setTouchEmulationEnabled", enabled=True, maxTouchPoints=5)

    # The name: a tap on the frame, and the system keyboard's text into the page's field.
    since = g.end()
    taps.frame()
    taps.frame()  # a double tap: no zoom
    b.wait_for("document.activeElement.id === 'typing'", 5, "the focus on the page's field")
    check_layout(device, taps.layout(), failures)
    if taps.layout()["scale"] != 1:
        failures.append(f"{device.name}: a double tap zooms the page")
    if device.name == "phone":
        # The system keyboard takes the lower part of the screen: the keypad stays above it.
        b.page("Emulation.setDeviceMetricsOverride", width=device.width, height=500,
               deviceScaleFactor=device.ratio, mobile=device.mobile)
        try:
            b.wait_for("innerHeight === 500 && document.getElementById('keypad')"
                       ".getBoundingClientRect().bottom <= 500.5", 5, "the keypad above it")
        except BrowserError as e:
            failures.append(f"phone with its system keyboard open: {e}: {taps.layout()}")
        pad = taps.layout()["keypad"]
        if pad is None or pad[3] - pad[1] < 150:
            failures.append(f"phone with its system keyboard open: the keypad at {pad}")
    taps.system_keyboard("w")
    taps.compose("ebb")
    taps.system_keyboard("yz")
    taps.delete()
    taps.system_keyboard("\n")
    if taps.layout()["focus"] == "typing":
        failures.append(f"{device.name}: the system keyboard stays open after Enter")
    if device.name == "phone":
        b.page("Emulation.setDeviceMetricsOverride", width=device.width, height=device.height,
               deviceScaleFactor=device.ratio, mobile=device.mobile)
    welcome = g.wait_record("the server's welcome", since, lambda s, r, body: s == SERVER
                            and r == NAME and kind(body) == LOGIN_ACCEPTED)
    logins = [r for r in g.records(since) if r[1:] == (NAME, SERVER, only(LOGIN))]
    others = [r for r in g.records(since) if r[1] not in (NAME, SERVER)]
    if len(logins) != 1 or others:
        failures.append(f"{device.name}: the name's records {g.records(since)}")
    g.wait_screen("the playing screen", lambda s: not s.shows(LOGIN_SCREEN))

    # A right answer, a wrong one and "No Answer", on the keypad.
    numbers, at = g.next_deal(NAME, welcome[0])
    expression = solve(g.bin, numbers)
    taps.keys(expression)
    taps.button("Enter")
    g.wait_record("the answer in the file", at,
                  lambda s, r, body: s == NAME and body == answer(expression.encode()))
    g.verdict(NAME, at, RIGHT)
    numbers, at = g.next_deal(NAME, at + 1)
    taps.keys("1+1")
    taps.button("Enter")
    g.wait_record("the wrong answer", at, lambda s, r, body: s == NAME and body == answer(b"1+1"))
    g.verdict(NAME, at, WRONG)
    numbers, at = g.next_deal(NAME, at + 1)
    taps.button("Down")
    taps.button("Enter")
    g.wait_record("the claim", at, lambda s, r, body: s == NAME and body == no_answer_claim())
    g.verdict(NAME, at, WRONG)

    # A chat line: Down to the talk line, the Keyboard button, the system keyboard, Enter.
    taps.button("Down")
    taps.button("keyboard")
    b.wait_for("document.activeElement.id === 'typing'", 5, "the focus on the page's field")
    taps.compose("hello")
    taps.system_keyboard(" all")
    taps.button("Enter")
    g.wait_record("the chat line", at,
                  lambda s, r, body: s == NAME and r == ALL and body == chat(b"hello all"))
    answers = [r for r in g.records(welcome[0]) if r[1] == NAME and kind(r[3]) in (ANSWER, CHAT)]
    if len(answers) != 4:
        failures.append(f"{device.name}: answers and chat lines {answers}, not 4")

    # Leave: back to the name. A key of a physical keyboard: the keypad goes, the key types once.
    taps.button("Leave")
    g.wait_screen("the login screen after Leave", lambda s: s.shows(LOGIN_SCREEN))
    since = g.end()
    b.type("q")
    b.key("Enter")
    g.wait_record("the login of q", since, lambda s, r, body: s == b"q" and r == SERVER
                  and body == only(LOGIN))
    if taps.layout()["keypad"] is not None:
        failures.append(f"{device.name}: the keypad is still there after a physical key")


def scenario(device):
    def run(bin_dir):
        need_chromium()
        failures = []
        try:
            with served_game(bin_dir, f"kalvor-page-{device.name}-") as (game, gateway), \
                    Chromium() as browser:
                browser.page("Emulation.setDeviceMetricsOverride", width=device.width,
                             height=device.height, deviceScaleFactor=device.ratio,
                             mobile=device.mobile)
                if device.mobile:
                    browser.page("Emulation.setTouchEmulationEnabled", enabled=True,
                                 maxTouchPoints=5)
                browser.open(gateway.url)
                play(device, Game(bin_dir, game, browser, gateway), Taps(browser), failures)
                if browser.console:
                    failures.append(f"the console says: {browser.console}")
        except (Failure, BrowserError) as e:
            failures.append(f"{device.name}: {e}")
        if failures:
            raise Failure("\n".join(failures))
    return run


SCENARIOS = Scenarios()
for d in DEVICES:
    SCENARIOS.add(f"page_on_{d.name}", needs=["server", "kalvor-24"])(scenario(d))

if __name__ == "__main__":
    run_with_bin(SCENARIOS)
