#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""200 players through kalvor-web with the real server (a load client speaking the socket, not
200 browsers): all let in and kept, every answer judged in its own deal, for three deals.
Usage: gateway_load.py --bin DIR [--players N] [--deals N] load
Skips where tmux is missing."""

import signal
import tempfile
from pathlib import Path

from gateway_process import Gateway, dummy_page
from kalvor_harness import Failure, Scenarios, Terminal, bin_option, need_tools, run
from kalvor_swap import LOGIN, SERVER, only
from load_client import Playing, Room, Solver

SCENARIOS = Scenarios()


@SCENARIOS.add("load", needs=["server", "kalvor-24"])
def scenario_load(bin_dir, args):
    need_tools("tmux")
    failures = []
    with tempfile.TemporaryDirectory(prefix="kalvor-gateway-load-") as tmp:
        game = Path(tmp) / "game"
        game.mkdir()
        term = Terminal(tmp, session="load")
        gateway = room = None
        try:
            term.start_server("server", bin_dir / "server", game)
            gateway = Gateway(bin_dir / "kalvor-web", game, dummy_page(Path(tmp) / "page"))
            names = [b"p%03d" % i for i in range(args.players)]
            room = Room(gateway.port, names)
            playing = Playing(Solver(bin_dir / "kalvor-24"))
            for p in room.players:
                p.send(SERVER, only(LOGIN))
            if not room.run(30, playing, lambda: len(playing.kept) == len(names)):
                failures.append(f"{len(playing.kept)} of {len(names)} players let in")
            # Each deal ends once every player has answered: then 3 s of pause.
            if not room.run(40 * args.deals, playing,
                            lambda: all(playing.judged.get(n, 0) >= args.deals for n in names)):
                short = [n for n in names if playing.judged.get(n, 0) < args.deals]
                failures.append(f"{len(short)} players have fewer than {args.deals} answers judged "
                                f"in their own deal, as {short[:5]}")
            if playing.late:
                failures.append(f"{len(playing.late)} verdicts in a later deal: {playing.late[:5]}")
            if playing.lost:
                failures.append(f"{len(playing.lost)} players lost their line: "
                                f"{sorted(playing.lost)[:5]}")
            closed = [p.name for p in room.players if p.closed]
            if closed:
                failures.append(f"{len(closed)} sockets closed, as {closed[:5]}")
            refusals = [line for line in gateway.lines() if "refused" in line]
            if refusals:
                failures.append(f"the gateway refused: {refusals[:5]}")
        except (Failure, OSError) as e:
            failures.append(f"{type(e).__name__}: {e}")
        finally:
            if room is not None:
                room.close()
            if gateway is not None:
                gateway.stop(signal.SIGTERM)
            term.close()
    if failures:
        raise Failure("\n".join(failures))
    print(f"{args.players} players through kalvor-web, every answer judged in its own deal")


def options(parser):
    bin_option(parser)
    parser.add_argument("--players", type=int, default=200)
    parser.add_argument("--deals", type=int, default=3)


if __name__ == "__main__":
    run(SCENARIOS, lambda scenario, args: scenario(args.bin, args), options)
