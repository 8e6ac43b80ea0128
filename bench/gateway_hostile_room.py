#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""An honest class through kalvor-web while one machine of the room (127.0.0.2) attacks it, side
by side with no attack: how long the whole class takes to be let in (in ticks; each player from
an address of its own), whether every answer is judged in its own deal, and the gateway's CPU
(with its helper) and memory while the game and the attack run.

  bench/gateway_hostile_room.py [BIN-DIR [PLAYERS [SECONDS]]]   (defaults: build/bin, 200, 30)

Run it with the tests' Python path: . bench/python_path.sh first.
"""

import sys
import tempfile
import time
from pathlib import Path

from gateway_hostile import ATTACKS, Attack, cpu_seconds
from gateway_process import Gateway, dummy_page
from kalvor_harness import Terminal
from kalvor_swap import LOGIN, SERVER, only
from kalvor_swap.ticks import RATE
from load_client import Playing, Room, Solver


def rss_kib(pid):
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            return int(line.split()[1])
    return 0


def one_room(bin_dir, players, seconds, what, begin):
    with tempfile.TemporaryDirectory(prefix="kalvor-hostile-room-") as tmp:
        game = Path(tmp) / "room"
        game.mkdir()
        term = Terminal(tmp, session="hostile")
        term.start_server("server", bin_dir / "server", game)
        gateway = Gateway(bin_dir / "kalvor-web", game, dummy_page(Path(tmp) / "page"))
        attack, room = Attack(), None
        try:
            if begin is not None:
                begin(gateway, game, attack, [])
            pid = gateway.process.pid
            c0, t0 = cpu_seconds(pid), time.monotonic()
            names = [b"p%03d" % i for i in range(players)]
            room = Room(gateway.port, names)
            playing = Playing(Solver(bin_dir / "kalvor-24"))
            start = time.monotonic()
            for p in room.players:
                p.send(SERVER, only(LOGIN))
            room.run(30, playing, lambda: len(playing.kept) == len(names))
            login_ticks = (time.monotonic() - start) * RATE
            let_in = len(playing.kept)
            room.run(seconds, playing)
            took = time.monotonic() - t0
            cpu = (cpu_seconds(pid) - c0) / took
            judged = sum(playing.judged.values())
            return (f"{what:34} {let_in:3}/{players} in {login_ticks:5.0f} ticks; {judged:4} "
                    f"answers, {len(playing.late)} late, {len(playing.lost)} lost; "
                    f"gateway {cpu * 100:5.1f} % of a core, {rss_kib(pid) / 1024:5.1f} MiB")
        finally:
            attack.stop()
            if room is not None:
                room.close()
            gateway.stop()
            term.close()


def main():
    bin_dir = Path(sys.argv[1] if len(sys.argv) > 1 else "build/bin").resolve()
    players = int(sys.argv[2]) if len(sys.argv) > 2 else 200
    seconds = float(sys.argv[3]) if len(sys.argv) > 3 else 30
    for what, begin in [("no attack", None)] + ATTACKS:
        print(one_room(bin_dir, players, seconds, what, begin), flush=True)


if __name__ == "__main__":
    main()
