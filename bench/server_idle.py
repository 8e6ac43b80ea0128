#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""CPU and peak resident memory of the server: the real program in a terminal (tmux) in a fresh
game directory, first dealing to nobody, then waiting for a first player once that deal's time
has run out, then with a few scripted players (kalvor-bot), each for SECONDS seconds. CPU is
utime+stime from /proc/PID/stat over the span, as a share of one core; wake-ups are the
voluntary context switches of all its threads and of the swap file's helper; peak memory is
VmHWM from /proc/PID/status.
KEEP=1 keeps the work directory (swap file, players' log) for a look afterwards.

  bench/server_idle.py [SERVER [SECONDS [PLAYERS]]]   (defaults: build/bin/server, 60, 4)

Run it with the tests' Python path: . bench/python_path.sh first.
"""

import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from kalvor_harness import Failure, Terminal, Watched
from kalvor_swap import FILE_NAME, SERVER, VERDICTS, kind, read_file, records

HERE = Path(__file__).resolve().parent


def fail(message):
    print("server_idle: " + message, file=sys.stderr)
    sys.exit(1)


def measure(watched, label, seconds):
    """One span of SECONDS seconds: CPU share of a core and wake-ups a second."""
    t0, t1 = watched.span(seconds)
    _, share = watched.share(t0, t1)
    print("%-28s CPU %6.2f %% of a core, %6.1f wake-ups/s over %d s"
          % (label, 100 * share, watched.wakeups_per_second(t0, t1), seconds), flush=True)


def verdicts(swap):
    return sum(1 for r in records(read_file(swap))
               if r.sender == SERVER and kind(r.body) in VERDICTS)


def run(server, seconds, players, work):
    bot = server.parent / "kalvor-bot"
    game = work / "game"
    game.mkdir()
    # The terminal's own TERM, as an operator's tmux gives it.
    term = Terminal(work, session="bench", term=None)
    player_bots = None
    try:
        term.start("server", server, game)
        term.wait_text("server", "NoAnswer(Y/N)", 20)
        watched = Watched("server", term.program_pid("server"))
        term.keys("server", "n")
        term.wait_text("server", "KALVOR SERVER", 20)
        term.wait_text("server", "Limit Time:", 20)

        print("server %s, pid %d" % (server, watched.pid), flush=True)
        measure(watched, "dealing to nobody", seconds)
        # The deal's time runs out (60 s): it waits for a first player, its time display at 0.
        term.wait_text("server", "Limit Time:  0", 80)
        measure(watched, "its time out, nobody yet", seconds)

        if os.access(bot, os.X_OK):
            with open(work / "bot.log", "wb") as log:
                player_bots = subprocess.Popen(
                    [bot, str(players), "--wrong", "0.2", "--seed", "1"], cwd=game,
                    stdin=subprocess.DEVNULL, stdout=log, stderr=subprocess.STDOUT)
            term.wait_text("server", "%2d Online" % players, 20)
            before = verdicts(game / FILE_NAME)
            measure(watched, "with %d scripted players" % players, seconds)
            print("  answers judged meanwhile: %d" % (verdicts(game / FILE_NAME) - before))
        else:
            print("server_idle: no kalvor-bot next to the server: the players' span is left out",
                  file=sys.stderr)

        print("peak resident memory (VmHWM) %d kB" % watched.peak_memory_kb())
    finally:
        if player_bots and player_bots.poll() is None:
            player_bots.terminate()
            player_bots.wait()
        term.close()


def main(argv):
    server = Path(argv[0] if argv else HERE.parent / "build" / "bin" / "server").resolve()
    seconds = float(argv[1]) if len(argv) > 1 else 60
    players = int(argv[2]) if len(argv) > 2 else 4
    if shutil.which("tmux") is None:
        fail("tmux is missing (tools/install-deps.sh)")
    if not os.access(server, os.X_OK):
        fail("no server program at %s" % server)
    work = Path(tempfile.mkdtemp())
    try:
        run(server, seconds, players, work)
    except Failure as e:
        fail(str(e))
    finally:
        if os.environ.get("KEEP"):
            print("kept %s" % work)
        else:
            shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
