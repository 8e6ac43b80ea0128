#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The projector's board beside a full room, two builds of it side by side over the same game:
the server in tmux and BOTS kalvor-bot players for DEALS deals; each kalvor-report --follow
--board (this tree's, and another's, e.g. an older commit's) writes its board, and each board is
open in a headless chromium of its own at 1920x1080 (file://). Measured over the deals: the CPU
of each report with all its processes, of each browser with all its processes (the page's cost:
its renderer, and the browser and helpers it needs), of a third browser on a blank page (what
a browser costs doing nothing), and how often each board's data was rewritten.

  bench/board_bench.py [--bin DIR] [--other-report PATH] [--bots N] [--deals N] [--keep]

--other-report: a kalvor-report zipapp of another tree (tools/report/build_zipapp.py SOURCE OUT
/usr/bin/python3 makes one without a build). Run it with the tests' Python path:
. bench/python_path.sh first. Minutes long; one 200-bot run at a time.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from devtools import Chromium, need_chromium
from kalvor_harness import Terminal, wait_for
from kalvor_swap import ALL, POSSIBLE_ANSWER, SERVER
from kalvor_system import Game, Server, bots

HERE = Path(__file__).resolve().parent
HZ = os.sysconf("SC_CLK_TCK")
JOIN = "http://192.168.100.200:8024/"


def tree_ticks(root):
    """CPU ticks of a process and all its descendants, those still running and those reaped
    (their time is in their parent's cutime and cstime)."""
    stats = {}
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/stat") as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except OSError:
            continue
        stats[int(entry)] = (int(fields[1]), sum(int(x) for x in fields[11:15]))
    children = {}
    for pid, (ppid, _) in stats.items():
        children.setdefault(ppid, []).append(pid)
    total, todo = 0, [root]
    while todo:
        pid = todo.pop()
        if pid in stats:
            total += stats[pid][1]
            todo += children.get(pid, [])
    return total


class Board:
    """One report following the game with its board open in a browser."""

    def __init__(self, label, argv, page, work, env):
        self.label, self.page = label, page
        page.parent.mkdir(mode=0o700)
        self.err = open(work / f"{page.parent.name}.err", "wb")
        self.report = subprocess.Popen([*map(str, argv), "--follow", "--board", str(page)],
                                       cwd=work / "game", env=env, stdin=subprocess.DEVNULL,
                                       stdout=subprocess.DEVNULL, stderr=self.err)
        data = Path(f"{page}.js")
        wait_for(f"{label}'s board", lambda: page.exists() and data.exists(), 30)
        self.browser = Chromium(1920, 1080)
        self.browser.open(page.as_uri())
        self.data, self.last, self.rewrites = data, data.stat().st_mtime_ns, 0

    def look(self):
        m = self.data.stat().st_mtime_ns
        if m != self.last:
            self.last, self.rewrites = m, self.rewrites + 1

    def ticks(self):
        return tree_ticks(self.report.pid), tree_ticks(self.browser.process.pid)

    def close(self):
        self.browser.close()
        self.report.terminate()
        code = self.report.wait(10)
        self.err.close()
        return code


def main():
    p = argparse.ArgumentParser(prog="bench/board_bench.py", description=__doc__.split("\n")[0])
    p.add_argument("--bin", default=str(HERE.parent / "build" / "bin"))
    p.add_argument("--other-report", help="another tree's kalvor-report, measured beside")
    p.add_argument("--other-label", default="other")
    p.add_argument("--bots", type=int, default=200)
    p.add_argument("--deals", type=int, default=3)
    p.add_argument("--keep", action="store_true")
    a = p.parse_args()
    need_chromium()
    bindir = Path(a.bin).resolve()
    work = Path(tempfile.mkdtemp(prefix="kalvor-board-bench-"))
    game_dir = work / "game"
    game_dir.mkdir()
    # The start-time journal the reports keep is the benchmark's own.
    env = dict(os.environ, XDG_STATE_HOME=str(work / "state"))
    term = Terminal(work)
    boards, players, blank = [], None, None
    try:
        blank = Chromium(1920, 1080)
        server = Server(term, bindir, game_dir)
        server.answer("n")
        server.wait_dealing(timeout=30)
        boards.append(Board("this tree", [bindir / "kalvor-report", "--join", JOIN],
                            work / "this" / "board.html", work, env))
        if a.other_report:
            boards.append(Board(a.other_label, [a.other_report], work / "other" / "board.html",
                                work, env))
        time.sleep(5)  # the browsers' start is not the page's cost
        players = bots(bindir, game_dir, work, a.bots, prefix="b", wrong=0.2, seed=3)
        game = Game(game_dir / "kalvor.swp")
        start = time.monotonic()
        before = [b.ticks() for b in boards] + [tree_ticks(blank.process.pid)]
        while game.count(sender=SERVER, recipient=ALL, kind=POSSIBLE_ANSWER) < a.deals + 1:
            time.sleep(0.2)
            for b in boards:
                b.look()
            if time.monotonic() - start > 75 * (a.deals + 1):
                sys.exit("board_bench: the deals did not end in time")
        after = [b.ticks() for b in boards] + [tree_ticks(blank.process.pid)]
        seconds = time.monotonic() - start
        size = (game_dir / "kalvor.swp").stat().st_size
        print(f"the board beside {a.bots} bots for {a.deals + 1} deals ({seconds:.0f} s, "
              f"{size} bytes of swap file); CPU over that time, each with all its processes:")
        print(f"{'board':<22} {'report CPU s':>12} {'% core':>7} {'page CPU s':>11} "
              f"{'% core':>7} {'data rewrites':>14}")
        for b, (r0, c0), (r1, c1) in zip(boards, before, after):
            rep, page = (r1 - r0) / HZ, (c1 - c0) / HZ
            print(f"{b.label:<22} {rep:12.2f} {100 * rep / seconds:7.2f} {page:11.2f} "
                  f"{100 * page / seconds:7.2f} {b.rewrites:14}")
        idle = (after[-1] - before[-1]) / HZ
        print(f"{'a blank page':<22} {'':>12} {'':>7} {idle:11.2f} {100 * idle / seconds:7.2f}")
    finally:
        if players is not None:
            players.stop()
        for b in boards:
            code = b.close()
            if code != 0:
                print(f"{b.label}'s report ended with {code} on SIGTERM")
        if blank is not None:
            blank.close()
        term.close()
        if a.keep:
            print(f"kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
