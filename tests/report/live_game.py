#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor-report beside a real game: the server in a private tmux terminal and kalvor-bot players
in a scratch directory.

follow      kalvor-report --follow writes the page and the CSV files while the game runs; the
            page changes when a deal ends, and at the end its standings agree with the figures
            worked out here from the records (read by kalvor-swap dump); SIGTERM stops it with 0
record      plays DEALS deals and keeps the swap file as OUT (how tests/report/recorded.swp was
            made): live_game.py --bin DIR record OUT DEALS
lesson      a lesson kept as OUT (how tests/report/lesson.swp was made): stay1 plays throughout;
            away1 leaves after deal 3 and comes back after deal 5; old1 leaves after deal 3 and
            comes back as new1; the server is stopped in deal 8, once a verdict was given in it:
            live_game.py --bin DIR lesson OUT
"""

import shutil
from html import escape
import signal
from pathlib import Path

from kalvor_harness import SWAP, Failure, Scenarios, Terminal, need_tools, wait_for
from kalvor_swap import ALL, DEAL, POSSIBLE_ANSWER, SERVER, VERDICTS, kind, read_possible_answer
from kalvor_system import (Cleanup, Game, Process, Server, bots, dump, need_programs, run_main,
                           scratch)
from expected import expected_standings, standings_csv_rows

SCENARIOS = Scenarios()
BOTS = 3


def start_game(bindir, cleanup, chat=True):
    need_tools("tmux")
    need_programs(bindir, "server", "kalvor-bot", "kalvor-swap", "kalvor-report")
    work = scratch("report")
    game_dir = work / "game"
    game_dir.mkdir()
    term = Terminal(work)
    cleanup.add(term.close)
    server = Server(term, bindir, game_dir)
    server.answer("n")
    server.wait_dealing(timeout=30)
    return work, game_dir, server


def play(bindir, cleanup, work, game_dir, server, deals_done, timeout):
    """Bots play until deals_done() holds; the players leave, the server is told Alt+X."""
    players = bots(bindir, game_dir, work, BOTS, prefix="rb", wrong=0.3, seed=11)
    cleanup.add(players.kill)
    game = Game(game_dir / SWAP)

    def done():
        if not players.alive():
            raise Failure(f"kalvor-bot ended: {players.err()}")
        return deals_done(game)
    wait_for("the deals", done, timeout, lambda: game.summary())
    players.stop()
    server.quit()


def ended_deals(game):
    return game.count(sender=SERVER, recipient=ALL, kind=POSSIBLE_ANSWER)


@SCENARIOS.add("record", by_hand=True)
def scenario_record(bindir, out, deals):
    out, deals = Path(out).resolve(), int(deals)
    with Cleanup() as cleanup:
        work, game_dir, server = start_game(bindir, cleanup)
        # The first deal ends at the first login; then `deals` deals with everybody.
        play(bindir, cleanup, work, game_dir, server, lambda g: ended_deals(g) > deals,
             70 * (deals + 1))
        shutil.copyfile(game_dir / SWAP, out)


@SCENARIOS.add("lesson", by_hand=True)
def scenario_lesson(bindir, out):
    out = Path(out).resolve()
    with Cleanup() as cleanup:
        work, game_dir, server = start_game(bindir, cleanup)
        game = Game(game_dir / SWAP)
        seeds = iter(range(21, 40))

        def student(prefix):
            p = Process([bindir / "kalvor-bot", "1", "--name", prefix, "--seed", str(next(seeds)),
                         "--wrong", "0.4", "--think", "4"], game_dir, work,
                        f"{prefix}-{len(cleanup.steps)}")
            cleanup.add(p.kill)
            return p

        def until(what, n, timeout=200):
            wait_for(what, lambda: ended_deals(game) >= n, timeout, lambda: game.summary())
        stay, away, old = student("stay"), student("away"), student("old")
        until("deal 3's end", 3)  # the first deal ends at the first login
        away.stop()
        old.stop()
        new = student("new")
        until("deal 5's end", 5)
        away = student("away")
        until("deal 7's end", 7)

        def verdict_in_deal_8():
            recs = game.recs()
            deal_starts = [i for i, r in enumerate(recs)
                           if r[1] == SERVER and r[2] == ALL and kind(r[3]) == DEAL]
            return len(deal_starts) >= 8 and any(
                r[1] == SERVER and kind(r[3]) in VERDICTS for r in recs[deal_starts[7]:])
        wait_for("a verdict in deal 8", verdict_in_deal_8, 100, lambda: game.summary())
        server.quit()
        for p in (stay, away, new):
            p.stop()
        shutil.copyfile(game_dir / SWAP, out)


@SCENARIOS.add("follow", timeout=240)
def scenario_follow(bindir):
    need_programs(bindir, "kalvor-report")
    with Cleanup() as cleanup:
        work, game_dir, server = start_game(bindir, cleanup)
        page = work / "page.html"
        csv_dir = work / "csv"
        report = Process([bindir / "kalvor-report", "--follow", "--html", page, "--csv", csv_dir],
                         game_dir, work, "report")
        cleanup.add(report.kill)

        def check_report():
            if not report.alive():
                raise Failure(f"kalvor-report --follow ended with {report.proc.returncode}: "
                              f"{report.err()}")
        # The server's first deal runs, to nobody, until the first login.
        first = wait_for("the first page", lambda: check_report() or
                         (page.exists() and page.read_text(encoding="utf-8")), 20)
        if "deal 1 is being played" not in first or 'http-equiv="refresh"' not in first:
            raise Failure("the first page does not show a running deal with a refresh hint")

        # A deal with verdicts in it ends, and the page shows it.
        def two_deals_over(game):
            check_report()
            return ended_deals(game) >= 2
        play(bindir, cleanup, work, game_dir, server, two_deals_over, 150)

        # The server has gone: the report catches up with the whole file.
        recs = dump(bindir, game_dir / SWAP)
        want = expected_standings(recs)
        answers = [read_possible_answer(b).decode() for _, s, t, b in recs
                   if s == SERVER and kind(b) == POSSIBLE_ANSWER]

        def caught_up():
            check_report()
            got = standings_csv_rows(csv_dir / "standings.csv")
            return got == want and page.read_text(encoding="utf-8")
        last = wait_for(f"standings.csv to hold {want}", caught_up, 15,
                        lambda: str(standings_csv_rows(csv_dir / "standings.csv")))
        if f">{escape(answers[0])}<" not in last:
            raise Failure("the page does not show how the first deal ended")
        for row in want:
            if f">{escape(row[1])}<" not in last:
                raise Failure(f"the page has no row for {row[1]}")

        code = report.stop(signal.SIGTERM)
        if code != 0:
            raise Failure(f"SIGTERM ended kalvor-report --follow with {code}: {report.err()}")
        leftovers = [p.name for d in (work, csv_dir) for p in d.iterdir() if p.name[0] == "."]
        if leftovers:
            raise Failure(f"temporary files were left behind: {leftovers}")


if __name__ == "__main__":
    run_main(SCENARIOS)
