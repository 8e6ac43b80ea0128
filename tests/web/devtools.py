#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A headless chromium (Debian's) driven over its DevTools protocol through a pipe: pages opened,
scripts run in them, keys typed as a person types them, the canvas and the screen read back. The
standard library and the harness only."""

import base64
import json
import os
import select
import shutil
import struct
import subprocess
import tempfile
import time
import zlib

from kalvor_harness import Skip


class BrowserError(Exception):
    pass


def find_chromium():
    for name in ("chromium", "chromium-browser"):
        path = shutil.which(name)
        if path:
            return path
    return None


def need_chromium():
    """chromium's path; a skip where it is not installed."""
    path = find_chromium()
    if path is None:
        raise Skip("chromium is not installed (tools/install-deps.sh --tests installs it)")
    return path


def _pipes_at_3_and_4(read_end, write_end):
    # Copies first: either end may itself be 3 or 4.
    a, b = os.dup(read_end), os.dup(write_end)
    os.dup2(a, 3)
    os.dup2(b, 4)


class Chromium:
    """One browser with one page; every wait is bounded."""

    def __init__(self, width=1000, height=800):
        self._profile = tempfile.TemporaryDirectory(prefix="kalvor-chromium-")
        to_browser_r, self._to_browser = os.pipe()
        self._from_browser, from_browser_w = os.pipe()
        argv = [find_chromium(), "--headless", "--disable-gpu", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", "--disable-extensions", "--mute-audio",
                "--autoplay-policy=user-gesture-required",
                f"--window-size={width},{height}", "--remote-debugging-pipe",
                f"--user-data-dir={self._profile.name}", "about:blank"]
        if os.geteuid() == 0:
            argv.insert(1, "--no-sandbox")  # chromium's sandbox refuses to run as root
        self.process = subprocess.Popen(
            argv, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE, pass_fds=(3, 4),
            preexec_fn=lambda: _pipes_at_3_and_4(to_browser_r, from_browser_w))
        os.close(to_browser_r)
        os.close(from_browser_w)
        os.set_blocking(self._from_browser, False)
        self._buffer = b""
        self._next_id = 0
        self.events = []
        self.console = []
        targets = self.call("Target.getTargets")["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.call("Target.attachToTarget", targetId=page["targetId"],
                                 flatten=True)["sessionId"]
        self.page("Page.enable")
        self.page("Runtime.enable")

    def close(self):
        try:
            self.call("Browser.close", timeout=5)
        except (BrowserError, OSError):
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        for fd in (self._to_browser, self._from_browser):
            try:
                os.close(fd)
            except OSError:
                pass
        self.process.stderr.close()
        self._profile.cleanup()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # ---- The protocol: NUL-terminated JSON messages both ways.
    def _send(self, message):
        os.write(self._to_browser, json.dumps(message).encode() + b"\0")

    def _receive(self, until):
        while b"\0" not in self._buffer:
            left = until - time.monotonic()
            if left <= 0:
                raise BrowserError("the browser did not answer in time")
            ready, _, _ = select.select([self._from_browser], [], [], min(left, 0.5))
            if ready:
                chunk = os.read(self._from_browser, 1 << 20)
                if not chunk:
                    raise BrowserError("the browser went away")
                self._buffer += chunk
        message, self._buffer = self._buffer.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, session=None, timeout=30, **params):
        self._next_id += 1
        ident = self._next_id
        message = {"id": ident, "method": method, "params": params}
        if session:
            message["sessionId"] = session
        self._send(message)
        until = time.monotonic() + timeout
        while True:
            reply = self._receive(until)
            if reply.get("id") == ident:
                if "error" in reply:
                    raise BrowserError(f"{method}: {reply['error']}")
                return reply.get("result", {})
            self._note(reply)

    def _note(self, event):
        method = event.get("method", "")
        if method == "Runtime.consoleAPICalled":
            args = event["params"]["args"]
            self.console.append(" ".join(str(a.get("value", a.get("description", "")))
                                         for a in args))
        elif method == "Runtime.exceptionThrown":
            details = event["params"]["exceptionDetails"]
            self.console.append("exception: " + json.dumps(details)[:500])
        self.events.append(event)
        del self.events[:-1000]

    def page(self, method, timeout=30, **params):
        return self.call(method, session=self.session, timeout=timeout, **params)

    def pump(self, seconds):
        """Reads events for a while."""
        until = time.monotonic() + seconds
        try:
            while True:
                self._note(self._receive(until))
        except BrowserError as e:
            if "in time" not in str(e):
                raise

    # ---- Pages and scripts.
    def before_each_page(self, script):
        self.page("Page.addScriptToEvaluateOnNewDocument", source=script)

    def open(self, url, timeout=30):
        self.page("Page.navigate", url=url)
        self.wait_for("document.readyState === 'complete'", timeout)

    def evaluate(self, expression, timeout=30):
        result = self.page("Runtime.evaluate", expression=expression, returnByValue=True,
                           awaitPromise=True, timeout=timeout)
        if "exceptionDetails" in result:
            raise BrowserError(f"{expression[:80]}: {result['exceptionDetails']}")
        return result["result"].get("value")

    def wait_for(self, expression, timeout=10, what=None):
        until = time.monotonic() + timeout
        while True:
            if self.evaluate(expression):
                return
            if time.monotonic() > until:
                raise BrowserError(f"waited {timeout} s for {what or expression}")
            time.sleep(0.02)

    # ---- Keys, as a keyboard gives them.
    NAMED = {"Enter": ("Enter", 13, "\r"), "Escape": ("Escape", 27, ""),
             "Backspace": ("Backspace", 8, ""), "Tab": ("Tab", 9, ""),
             "ArrowUp": ("ArrowUp", 38, ""), "ArrowDown": ("ArrowDown", 40, ""),
             "ArrowLeft": ("ArrowLeft", 37, ""), "ArrowRight": ("ArrowRight", 39, "")}

    def key(self, name, alt=False):
        """A named key (Enter, Escape, ArrowUp, ...) or Alt with a letter ("x")."""
        modifiers = 1 if alt else 0
        if alt:
            letter = name.lower()
            params = dict(key=letter, code="Key" + letter.upper(),
                          windowsVirtualKeyCode=ord(letter.upper()), modifiers=modifiers)
            self.page("Input.dispatchKeyEvent", type="rawKeyDown", **params)
            self.page("Input.dispatchKeyEvent", type="keyUp", **params)
            return
        code, vk, text = self.NAMED[name]
        params = dict(key=name, code=code, windowsVirtualKeyCode=vk, modifiers=modifiers)
        if text:
            self.page("Input.dispatchKeyEvent", type="keyDown", text=text, **params)
        else:
            self.page("Input.dispatchKeyEvent", type="rawKeyDown", **params)
        self.page("Input.dispatchKeyEvent", type="keyUp", **params)

    def type(self, text):
        for ch in text:
            code = ("Key" + ch.upper()) if ch.isalpha() else ("Digit" + ch if ch.isdigit() else "")
            params = dict(key=ch, code=code, text=ch, windowsVirtualKeyCode=ord(ch.upper()))
            self.page("Input.dispatchKeyEvent", type="keyDown", **params)
            self.page("Input.dispatchKeyEvent", type="keyUp", **params)

    # ---- What the page shows.
    def canvas(self, selector="#frame"):
        """The canvas's pixels as (width, height, RGBA bytes)."""
        got = self.evaluate(
            f"(() => {{ const c = document.querySelector('{selector}');"
            " const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;"
            " let s = ''; for (let i = 0; i < d.length; i += 32768)"
            "   s += String.fromCharCode.apply(null, d.subarray(i, i + 32768));"
            " return [c.width, c.height, btoa(s)]; })()")
        return got[0], got[1], base64.b64decode(got[2])

    def screenshot(self):
        """The whole page as (width, height, RGB bytes), decoded from chromium's PNG."""
        data = base64.b64decode(self.page("Page.captureScreenshot", format="png")["data"])
        return decode_png(data)


def decode_png(data):
    """A non-interlaced 8-bit PNG (palette, RGB or RGBA) as (width, height, RGB bytes)."""
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG")
    at, idat, palette = 8, b"", None
    while at < len(data):
        length, kind = struct.unpack(">I4s", data[at:at + 8])
        chunk = data[at + 8:at + 8 + length]
        at += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunk)
        elif kind == b"PLTE":
            palette = chunk
        elif kind == b"IDAT":
            idat += chunk
    if depth != 8 or interlace != 0 or colour not in (2, 3, 6):
        raise ValueError("a PNG of a kind not read here")
    bpp = {2: 3, 3: 1, 6: 4}[colour]
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(bytes(line))
        previous = line
    rgb = bytearray()
    for line in rows:
        if colour == 3:
            for index in line:
                rgb += palette[3 * index:3 * index + 3]
        elif colour == 2:
            rgb += line
        else:
            for i in range(0, len(line), 4):
                rgb += line[i:i + 3]
    return width, height, bytes(rgb)
