#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor-report, measured.

1. A swap file of SIZE MB made of many whole games (a server's start, players logging in, deals
   with roll calls, standings, answers, verdicts and chat, as a room of PLAYERS plays them):
   the wall time, CPU time and peak resident memory of kalvor-report listing the games,
   reporting the last one (the default), the first one as CSV, and the last one as a page.
2. A gap: a game, a record begun and then a hole of GAP GiB (truncate: it costs no disk), and a
   game behind it: the same figures for --list and for the last game as CSV.
3. --follow beside a real game: the server in tmux and BOTS kalvor-bot players for DEALS deals;
   kalvor-report --follow --html --csv is sampled from /proc: its CPU over the run, and how
   often it rewrote the page.
4. The same with --follow --board alone beside BOARD_BOTS players (a room of 200 by default):
   its CPU, and how often it rewrote the board's data.

  bench/report_bench.py [--bin DIR] [--size MB] [--players N] [--gap GIB] [--bots N]
                        [--board-bots N] [--deals N] [--skip-follow] [--keep]

Run it with the tests' Python path: . bench/python_path.sh first.
"""

import argparse
import os
import random
import resource
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from kalvor_swap import ALL, LOGIN, NUMBERS, POSSIBLE_ANSWER, PROBE, ROLL_CALL, SERVER, STANDING, \
    STARTING_SERVER, answer, chat, deal, login_accepted, only, possible_answer, record as rec, \
    right, standing, wrong

HERE = Path(__file__).resolve().parent
HZ = os.sysconf("SC_CLK_TCK")


def game_bytes(rnd, players, deals):
    """One game as the server and a room of players write it."""
    names = [b"p%03d" % i for i in range(players)]
    score = {n: 100 for n in names}
    out = [rec(STARTING_SERVER, SERVER, only(PROBE)),
           rec(SERVER, ALL, deal((1, 2, 3, 4), 0, (), 63))]
    for n in names:
        out += [rec(n, SERVER, only(LOGIN)), rec(SERVER, n, login_accepted(59))]
    for _ in range(deals):
        nums = [rnd.randint(1, 13) for _ in range(4)]
        top = sorted(names, key=lambda n: -score[n])[:3]
        out.append(rec(SERVER, ALL, deal(nums, players, [(n, score[n]) for n in top], 62)))
        for n in names:
            out += [rec(n, SERVER, only(ROLL_CALL)), rec(SERVER, n, standing(score[n], 9999, 0, 1))]
        place = 0
        for n in rnd.sample(names, len(names)):
            out.append(rec(n, SERVER, answer(b"((1+2)+3)*4")))
            if rnd.random() < 0.8:
                place += 1
                points = max(10, 50 - 2 * (place - 1))
                score[n] = min(9999, score[n] + points)
                out.append(rec(SERVER, n, right(points, place, 2 * (place - 1))))
            else:
                score[n] = max(0, score[n] - 10)
                out.append(rec(SERVER, n, wrong(NUMBERS)))
            if rnd.random() < 0.1:
                out.append(rec(n, ALL, chat(b"Nice one, everybody!")))
        out.append(rec(SERVER, ALL, possible_answer(b"((1+2)+3)*4")))
    return b"".join(out)


def make_file(path, size_mb, players, seed=1):
    rnd = random.Random(seed)
    target = size_mb * 1_000_000
    games = 0
    with open(path, "wb") as f:
        while f.tell() < target:
            f.write(game_bytes(rnd, players, rnd.randint(20, 80)))
            games += 1
    return games


def make_gap_file(path, gap_gib, players, seed=2):
    """A game, a record begun, a hole of gap_gib GiB, and a game behind it."""
    rnd = random.Random(seed)
    with open(path, "wb") as f:
        f.write(game_bytes(rnd, players, 5) + rec(SERVER, b"p000", STANDING + b"00")[:-1])
        f.truncate(f.tell() + (gap_gib << 30))
        f.seek(0, os.SEEK_END)
        f.write(game_bytes(rnd, players, 5))


def timed(argv):
    """(wall s, CPU s, peak resident kB) of one run of argv, which must succeed."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.monotonic()
    # A child of its own, so that RUSAGE_CHILDREN's peak is this run's.
    probe = ("import resource,subprocess,sys;r=subprocess.run(sys.argv[1:],stdout=subprocess."
             "DEVNULL);u=resource.getrusage(resource.RUSAGE_CHILDREN);"
             "print(r.returncode,u.ru_maxrss)")
    out = subprocess.run([sys.executable, "-c", probe, *map(str, argv)], capture_output=True,
                         text=True, check=True).stdout.split()
    wall = time.monotonic() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if out[0] != "0":
        sys.exit(f"report_bench: {' '.join(map(str, argv))} failed with {out[0]}")
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, int(out[1])


def cpu_ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


def follow_bench(bindir, work, bots_count, deals, outputs, watched):
    """kalvor-report --follow with outputs beside a game of bots_count bots for deals deals:
    (seconds, CPU seconds, rewrites of watched seen, bytes of swap file, exit code)."""
    from kalvor_harness import Terminal, wait_for
    from kalvor_system import Game, Process, Server, bots
    game_dir = work / "game"
    shutil.rmtree(game_dir, ignore_errors=True)
    game_dir.mkdir()
    term = Terminal(work)
    try:
        server = Server(term, bindir, game_dir)
        server.answer("n")
        server.wait_dealing(timeout=30)
        report = Process([bindir / "kalvor-report", "--follow", *outputs], game_dir, work,
                         "report")
        wait_for("the first page", watched.exists, 30)
        players = bots(bindir, game_dir, work, bots_count, prefix="b", wrong=0.2, seed=3)
        game = Game(game_dir / "kalvor.swp")
        start_ticks, start = cpu_ticks(report.proc.pid), time.monotonic()
        rewrites, last = 0, watched.stat().st_mtime_ns
        while game.count(sender=SERVER, recipient=ALL, kind=POSSIBLE_ANSWER) < deals + 1:
            time.sleep(0.2)
            m = watched.stat().st_mtime_ns
            if m != last:
                rewrites, last = rewrites + 1, m
            if time.monotonic() - start > 75 * (deals + 1):
                sys.exit("report_bench: the deals did not end in time")
        ticks, seconds = cpu_ticks(report.proc.pid) - start_ticks, time.monotonic() - start
        size = (game_dir / "kalvor.swp").stat().st_size
        players.stop()
        server.quit()
        code = report.stop()
        return seconds, ticks / HZ, rewrites, size, code
    finally:
        term.close()


def main():
    p = argparse.ArgumentParser(prog="bench/report_bench.py", description=__doc__.split("\n")[0])
    p.add_argument("--bin", default=str(HERE.parent / "build" / "bin"))
    p.add_argument("--size", type=int, default=100, help="MB of swap file (default 100)")
    p.add_argument("--players", type=int, default=50, help="players a game (default 50)")
    p.add_argument("--gap", type=int, default=3, help="GiB of hole in the gap file (default 3)")
    p.add_argument("--bots", type=int, default=20, help="bots beside --follow (default 20)")
    p.add_argument("--board-bots", type=int, default=200,
                   help="bots beside --follow --board (default 200)")
    p.add_argument("--deals", type=int, default=3, help="deals with them (default 3)")
    p.add_argument("--skip-follow", action="store_true")
    p.add_argument("--keep", action="store_true", help="keep the scratch directory")
    a = p.parse_args()
    bindir = Path(a.bin).resolve()
    report = bindir / "kalvor-report"
    work = Path(tempfile.mkdtemp(prefix="kalvor-report-bench-"))
    try:
        swap = work / "big.swp"
        t = time.monotonic()
        games = make_file(swap, a.size, a.players)
        size = swap.stat().st_size
        print(f"swap file: {size / 1e6:.1f} MB, {games} games of {a.players} players "
              f"(made in {time.monotonic() - t:.1f} s)")
        print(f"{'run':<28} {'wall s':>7} {'CPU s':>7} {'MB/s':>7} {'peak RSS MB':>12}")
        for label, args in (("--list", ["--list"]), ("last game, printed", []),
                            ("--game 1 --csv", ["--game", "1", "--csv", work / "csv"]),
                            ("last game, --html", ["--html", work / "page.html"])):
            wall, cpu, rss = timed([report, *args, swap])
            print(f"{label:<28} {wall:7.2f} {cpu:7.2f} {size / 1e6 / wall:7.1f} "
                  f"{rss / 1024:12.1f}")
        swap.unlink()
        gapped = work / "gap.swp"
        make_gap_file(gapped, a.gap, a.players)
        print(f"gap file: {gapped.stat().st_size / 2**30:.1f} GiB, a record begun and then a "
              f"hole of {a.gap} GiB between two games")
        for label, args in (("gap: --list", ["--list"]),
                            ("gap: last game --csv", ["--csv", work / "csv"])):
            wall, cpu, rss = timed([report, *args, gapped])
            print(f"{label:<28} {wall:7.2f} {cpu:7.2f} {'':>7} {rss / 1024:12.1f}")
        gapped.unlink()
        if not a.skip_follow:
            page = work / "page.html"
            for label, count, outputs, watched, what in (
                    ("--follow --html --csv", a.bots, ["--html", page, "--csv", work / "csv"],
                     page, "page"),
                    ("--follow --board", a.board_bots, ["--board", work / "board.html"],
                     work / "board.html.js", "board data")):
                seconds, cpu, rewrites, gsize, code = follow_bench(bindir, work, count, a.deals,
                                                                   outputs, watched)
                print(f"{label} beside {count} bots for {a.deals + 1} deals ({seconds:.0f} s, "
                      f"{gsize} bytes of swap file): CPU {cpu:.2f} s = "
                      f"{100 * cpu / seconds:.2f} % of a core, {rewrites} {what} rewrites "
                      f"seen, exit {code} on SIGTERM")
    finally:
        if a.keep:
            print(f"kept: {work}")
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
