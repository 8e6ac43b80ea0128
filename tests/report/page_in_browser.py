#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor-report's page in a real headless browser (Debian's chromium): it loads with nothing
refused or failing in the console, its standings table holds the expected rows, and names and
chat written as markup or script show as text; the board of the same game shows its names and
answer as text too. Usage: page_in_browser.py --bin DIR page
Skips where chromium or matplotlib is missing."""

import os
import subprocess
import tempfile
from pathlib import Path

from devtools import Chromium, need_chromium
from html_tables import Tables
from kalvor_harness import Failure, Scenarios, Skip, run_with_bin
from kalvor_swap import ALL, CHAT, FILE_NAME
from report_cases import PROBE, deal, let_in, over, rec, right, roll_call, standing

SCENARIOS = Scenarios()
HOSTILE_NAME = b"<i>ann</i>"
HOSTILE_CHAT = b"<script>document.body.innerHTML='taken'</script><img src=x onerror=alert(1)>"


def board_failures(report, swap, tmp):
    """The board of the same game: the names and the answer shown as the text they are, and
    nothing of them taken for markup or script."""
    board = tmp / "board.html"
    result = subprocess.run([report, "--board", board, swap], capture_output=True, text=True)
    if result.returncode != 0 or result.stderr:
        return [f"kalvor-report --board: {result.returncode} {result.stderr}"]
    failures = []
    with Chromium(1280, 720) as browser:
        browser.open(board.as_uri())
        browser.wait_for("document.getElementById('p0').textContent !== ''", 10)
        got = browser.evaluate("[0, 1, 2].map(k => ['r', 'p', 's'].map(c => "
                               "document.getElementById(c + k).textContent))")
        want = [["1", "<i>ann</i>", "170"], ["2", "béa", "130"], ["3", "cy", "100"]]
        if got != want:
            failures.append(f"the board's top ten are {got}, not {want}")
        shown = [browser.evaluate(f"document.getElementById({i!r}).textContent")
                 for i in ("deal", "n0", "n1", "n2", "n3", "answered", "lastdeal", "last")]
        if shown != ["Deal 3", "6", "6", "6", "6", "0 of 3 answered", "Deal 2: 1 2 3 4",
                     "<b>4*3*2*1</b>"]:
            failures.append(f"the board shows {shown}")
        tags = browser.evaluate("Array.from(document.body.querySelectorAll('*'))"
                                ".map(e => e.tagName)")
        for tag in ("I", "B"):
            if tag in tags:
                failures.append(f"the board has a <{tag.lower()}> element: a text became markup")
        if browser.console:
            failures.append(f"the board's console has messages: {browser.console}")
    return failures


@SCENARIOS.add("page", timeout=120)
def scenario_page(bin_dir):
    report = bin_dir / "kalvor-report"
    chromium = need_chromium()
    with tempfile.TemporaryDirectory(prefix="kalvor-report-page-") as tmp:
        tmp = Path(tmp)
        swap = tmp / FILE_NAME
        swap.write_bytes(
            PROBE + deal((3, 10, 12, 13), 0) + let_in(HOSTILE_NAME) + let_in(b"b\x82a")
            + let_in(b"cy") + deal((1, 2, 3, 4), 3) + roll_call(HOSTILE_NAME) + roll_call(b"cy")
            + standing(HOSTILE_NAME, 120) + standing(b"b\x82a", 130) + standing(b"cy", 100)
            + right(HOSTILE_NAME, 50, 1) + rec(HOSTILE_NAME, ALL, CHAT + HOSTILE_CHAT)
            + over(b"<b>4*3*2*1</b>") + deal((6, 6, 6, 6), 3))
        page = tmp / "page.html"
        result = subprocess.run([report, "--html", page, swap], capture_output=True, text=True)
        if result.returncode != 0 and "matplotlib" in result.stderr:
            raise Skip(result.stderr.strip())
        if result.returncode != 0:
            raise Failure(f"kalvor-report --html: {result.stderr}")

        profile = tmp / "profile"
        profile.mkdir()
        argv = [chromium, "--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                "--disable-background-networking", "--disable-component-update",
                "--disable-sync", f"--user-data-dir={profile}", "--enable-logging=stderr",
                "--v=0", "--dump-dom", page.as_uri()]
        if os.geteuid() == 0:
            argv.insert(1, "--no-sandbox")  # chromium's sandbox refuses to run as root
        shown = subprocess.run(argv, capture_output=True, text=True, timeout=120)
        if shown.returncode != 0:
            raise Failure(f"chromium exited with {shown.returncode}: {shown.stderr[-2000:]}")
        failures = []
        console = [line for line in shown.stderr.splitlines() if ":CONSOLE" in line]
        if console:
            failures.append("the console has messages: " + "\n".join(console))
        dom = Tables()
        dom.feed(shown.stdout)
        want = [["rank", "name", "score", "right", "wrong", "first to be right", "deals played"],
                ["1", "<i>ann</i>", "170", "1", "0", "1", "1"],
                ["2", "béa", "130", "0", "0", "0", "0"],
                ["3", "cy", "100", "0", "0", "0", "1"]]
        if dom.tables.get("standings") != want:
            failures.append(f"the standings table is {dom.tables.get('standings')}, not {want}")
        chat = dom.tables.get("chat", [])
        if len(chat) != 2 or chat[1][3] != HOSTILE_CHAT.decode():
            failures.append(f"the chat table is {chat}")
        deals = dom.tables.get("deals", [])
        if len(deals) != 4 or deals[2][2] != "<b>4*3*2*1</b>":
            failures.append(f"the deals table is {deals}")
        for tag in ("script", "i", "b"):
            if tag in dom.tags:
                failures.append(f"the page has a <{tag}> element: a text became markup")
        if dom.tags.count("img") != 3:
            failures.append(f"the page has {dom.tags.count('img')} pictures, not 3")
        if "taken" in shown.stdout.replace(HOSTILE_CHAT.decode().replace("<", "&lt;")
                                           .replace(">", "&gt;"), ""):
            failures.append("a script from the chat ran")
        failures += board_failures(report, swap, tmp)
        if failures:
            raise Failure("\n".join(failures))


if __name__ == "__main__":
    run_with_bin(SCENARIOS)
