#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The projector's board in headless chromium at 1920x1080, 1366x768 and 1024x768: for every deal
of a table in which every value 1-13 stands in every place, with the longest texts each place
holds, the four numbers' boxes overlap neither each other nor any other text, and no element's
text is cut; the QR code reads back (zbarimg) as the address to join. And the board's data: who
has answered, in the order of their verdicts, never what; a student the server dropped leaves
the top ten; a folder others can write is refused. Usage: board_layout.py --bin DIR layout"""

import json
import os
import shutil
import subprocess
import tempfile
from pathlib import Path

from devtools import Chromium, need_chromium
from kalvor_harness import Failure, Scenarios, run_with_bin
from report_cases import (PROBE, answer, deal, let_in, over, right, roll_call, standing,
                          wrong)

SCENARIOS = Scenarios()
SCREENS = [(1920, 1080), (1366, 768), (1024, 768)]
JOIN = "http://192.168.100.200:8024/"
# Every value in every place, and the widest pairs together.
DEALS = ([[(v + k) % 13 + 1 for k in range(4)] for v in range(13)]
         + [[13, 11, 13, 10], [11, 11, 11, 11]])
WIDE = "W" * 10


def worst(numbers):
    """Board data with the longest text every place can hold."""
    return {"game": 99, "deal": 99999, "numbers": numbers, "players": 200, "answered": 200,
            "names": [WIDE] * 14, "more": 186, "ends_at": None, "over": True,
            "top": [[10, WIDE, 9999]] * 10,
            "last": {"deal": 99998, "numbers": "13 13 13 13", "answer": "((13-11)*13-13)*13",
                     "fastest": WIDE}}


CHECK = """(function () {
  var bad = [];
  var all = Array.from(document.querySelectorAll('body *')).filter(e => e.tagName !== 'SCRIPT');
  all.forEach(function (e) {
    if (e.closest('svg')) return;
    if (e.scrollWidth > e.clientWidth)
      bad.push('cut: ' + (e.id || e.tagName) + ' ' + e.scrollWidth + '>' + e.clientWidth);
  });
  function box(e) {
    var r = document.createRange(); r.selectNodeContents(e); return r.getBoundingClientRect();
  }
  function meet(a, b) {
    return a.left < b.right && b.left < a.right && a.top < b.bottom && b.top < a.bottom;
  }
  var nums = [0, 1, 2, 3].map(k => document.getElementById('n' + k));
  var texts = all.filter(e => e.classList.contains('t') && e.textContent && !nums.includes(e));
  nums.forEach(function (n, i) {
    var b = box(n);
    if (b.right > innerWidth || b.bottom > innerHeight) bad.push('off screen: ' + n.id);
    nums.slice(i + 1).forEach(m => { if (meet(b, box(m))) bad.push(n.id + ' meets ' + m.id); });
    texts.forEach(t => { if (meet(b, box(t))) bad.push(n.id + ' meets ' + (t.id || t.tagName)); });
  });
  var q = document.querySelector('#qr svg').getBoundingClientRect();
  if (q.bottom > innerHeight || q.right > innerWidth) bad.push('the QR code is off screen');
  return bad;
})()"""


def report(bindir, *args):
    return subprocess.run([str(bindir / "kalvor-report"), *map(str, args)], capture_output=True,
                          text=True, timeout=60)


def board_data(bindir, tmp, data):
    swap = tmp / "game.swp"
    swap.write_bytes(data)
    board = tmp / "data.html"
    got = report(bindir, "--board", board, swap)
    if got.returncode != 0:
        raise Failure(f"kalvor-report --board: {got.stderr}")
    text = Path(f"{board}.js").read_text()
    return json.loads(text[len("kalvorBoard("):-len(");\n")])


def data_failures(bindir, tmp):
    failures = []
    g = (1, 2, 3, 4)
    # cy answers first, then ann; bob is there and silent; dan missed deal 2's roll call and
    # is dropped at deal 3's start.
    data = (PROBE + deal(g, 0) + let_in(b"ann") + let_in(b"bob") + let_in(b"cy")
            + let_in(b"dan") + standing(b"dan", 500) + deal(g, 4) + roll_call(b"ann")
            + roll_call(b"bob") + roll_call(b"cy") + roll_call(b"dan") + over()
            + deal(g, 4) + roll_call(b"ann") + roll_call(b"bob") + roll_call(b"cy") + over()
            + deal((13, 12, 11, 10), 3) + roll_call(b"ann") + roll_call(b"cy")
            + answer(b"cy", b"SECRET1") + wrong(b"cy") + answer(b"ann", b"SECRET2")
            + right(b"ann", 50, 1) + standing(b"ann", 150) + standing(b"cy", 90)
            + standing(b"bob", 100))
    shown = board_data(bindir, tmp, data)
    if shown["names"] != ["cy", "ann"]:
        failures.append(f"the board names {shown['names']} as having answered, not cy, ann")
    if "SECRET" in json.dumps(shown):
        failures.append("the board's data holds an answer of the running deal")
    if [t[1] for t in shown["top"]] != ["ann", "bob", "cy"]:
        failures.append(f"the top ten are {shown['top']}: dan, dropped, should have left")
    open_folder = tmp / "open"
    open_folder.mkdir(mode=0o777)
    open_folder.chmod(0o777)
    got = report(bindir, "--board", open_folder / "b.html", tmp / "game.swp")
    if got.returncode == 0 or "only you can write" not in got.stderr or \
            any(open_folder.iterdir()):
        failures.append(f"a board in a folder anyone can write: {got.returncode} {got.stderr}")
    return failures


@SCENARIOS.add("layout", timeout=300)
def scenario_layout(bindir):
    need_chromium()
    zbarimg = shutil.which("zbarimg")
    with tempfile.TemporaryDirectory(prefix="kalvor-board-") as name:
        tmp = Path(name)
        failures = data_failures(bindir, tmp)
        board = tmp / "board.html"
        got = report(bindir, "--board", board, "--join", JOIN, tmp / "game.swp")
        if got.returncode != 0:
            raise Failure(f"kalvor-report --board --join: {got.stderr}")
        for width, height in SCREENS:
            with Chromium(width, height) as browser:
                browser.open(board.as_uri())
                browser.wait_for("document.getElementById('deal').textContent === 'Deal 4'", 10)
                size = browser.evaluate("[innerWidth, innerHeight]")
                for numbers in DEALS:
                    browser.evaluate(f"kalvorBoard({json.dumps(worst(numbers))}); true")
                    for bad in browser.evaluate(CHECK):
                        failures.append(f"{size} {numbers}: {bad}")
                if zbarimg:
                    png = tmp / f"board-{width}.png"
                    import base64
                    png.write_bytes(base64.b64decode(
                        browser.page("Page.captureScreenshot", format="png")["data"]))
                    read = subprocess.run([zbarimg, "--quiet", "--raw", png],
                                          capture_output=True, text=True, timeout=60)
                    if read.stdout.strip() != JOIN:
                        failures.append(f"{size}: the QR code reads {read.stdout!r}, "
                                        f"not {JOIN}")
                if browser.console:
                    failures.append(f"{size}: the console says {browser.console}")
        if failures:
            raise Failure("; ".join(failures[:12]) + f" ({len(failures)} in all)")
        if not zbarimg:
            print("zbarimg is missing (zbar-tools): the QR code was not read back")


if __name__ == "__main__":
    os.umask(0o022)
    run_with_bin(SCENARIOS)
