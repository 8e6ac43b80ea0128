#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The game on GlusterFS: a replica-3 volume of three bricks on this machine (gluster_volume.py),
mounted twice with the options the game needs. The server deals on the first mount; two
kalvor-bot players play on the second; kalvor-swap follow listeners hear everything on both.
Mid-deal the volume is harmed, and the game must go on:

brick   one brick is killed and, a deal later, started again; the volume heals
quorum  two of the three bricks are killed and started again as soon as they are gone: until the
        clients find them again, 3 or 6 s after they went, the volume has no quorum and every
        call fails (ENOTCONN, or EBADFD on a descriptor opened across the change); every program
        rides it out

Afterwards nobody died or was dropped, every deal after the harm had everybody's roll call and
verdict, both listeners heard exactly the records in the file (nothing lost, nothing twice), and
the file is the same through both mounts and on every brick, whole records only. The server
leaves with Alt+X. Nothing is left behind, whatever the outcome: what a failure needs is in its
message."""

import os
import threading
import time

from gluster_volume import need_gluster, trap_signals, volume_with_mounts
from kalvor_harness import (SWAP, Failure, Scenarios, Terminal, need_tools, read_bytes, records,
                            wait_for)
from kalvor_swap import (ALL, DEAL, LOGIN_ACCEPTED, POSSIBLE_ANSWER, RIGHT, ROLL_CALL, SERVER,
                         SERVER_RUNNING, STANDING, kind, only, read_deal, record, tiles)
from kalvor_system import (Cleanup, Game, bot_lines, bots, check_heard, dealing_server, followed,
                           follower, need_programs, run_main)

BOTS = (b"gb1", b"gb2")  # each deal lasts until the slower bot answers
EVERYBODY = "SERVER,ALL,$$$$$$$," + ",".join(b.decode() for b in BOTS)
LIMIT = 270  # seconds for a whole scenario, set-up and teardown included (ctest allows 300)

# What the outage probe appends, to a file of its own.
PROBE_RECORD = record(b"probe", b"nobody", only(SERVER_RUNNING))


class Outage:
    """Appends a probe record to a file of its own through a mount every 50 ms, and keeps the
    longest stretch of time in which that failed."""

    def __init__(self, path):
        self.path, self.longest, self.errors = path, 0.0, set()
        self.failing_since = None
        self.stop = threading.Event()
        self.thread = threading.Thread(target=self.run, daemon=True)
        self.thread.start()

    def run(self):
        while not self.stop.wait(0.05):
            now = time.monotonic()
            try:
                fd = os.open(self.path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o666)
                try:
                    os.write(fd, PROBE_RECORD)
                finally:
                    os.close(fd)
                if self.failing_since is not None:
                    self.longest = max(self.longest, now - self.failing_since)
                self.failing_since = None
            except OSError as e:
                self.errors.add(os.strerror(e.errno))
                self.failing_since = self.failing_since or now

    def state(self):
        """How the probe writes went so far, for a failure's message."""
        since = self.failing_since
        now = (f"failing for {time.monotonic() - since:.1f} s now" if since is not None
               else "going through")
        return f"probe writes {now}, failed for {self.longest:.1f} s at most"

    def end(self):
        self.stop.set()
        self.thread.join(5)


class VolumeGame(Game):
    """The conversation, read through a mount that may fail for a while (no quorum): what was
    read last stands in meanwhile."""

    def __init__(self, path):
        super().__init__(path)
        self.last = []

    def recs(self):
        try:
            self.last = super().recs()
        except OSError:
            pass
        return self.last

    def end(self):
        """Where the conversation read last ends."""
        return max((o + 5 + len(s) + len(t) + len(b) for o, s, t, b in self.recs()), default=0)


def deals(game, since=0):
    """(offset, whole) for every deal that started at or after `since` and has ended: whole when
    it counted every bot and every bot answered its roll call and got a standing and a verdict."""
    recs = game.recs()
    starts = [i for i, (o, s, t, b) in enumerate(recs)
              if o >= since and (s, t) == (SERVER, ALL) and kind(b) == DEAL]
    out = []
    for k, i in enumerate(starts):
        end = starts[k + 1] if k + 1 < len(starts) else len(recs)
        deal = recs[i:end]
        if not any((s, t) == (SERVER, ALL) and kind(b) == POSSIBLE_ANSWER for _, s, t, b in deal):
            continue
        told = {(t, kind(b)) for _, s, t, b in deal if s == SERVER}
        said = {(s, kind(b)) for _, s, t, b in deal if t == SERVER}
        whole = read_deal(recs[i][3]).players == len(BOTS) and all(
            (n, STANDING) in told and (n, RIGHT) in told and (n, ROLL_CALL) in said
            for n in BOTS)
        out.append((recs[i][0], whole))
    return out


def logged_in(game):
    return {t for _, s, t, b in game.recs()
            if s == SERVER and kind(b) == LOGIN_ACCEPTED} >= set(BOTS)


def next_deal_start(game, after):
    """Waits for the next deal broadcast behind offset `after`; returns its offset."""
    def probe():
        return next((o for o, s, t, b in game.recs() if o >= after and (s, t) == (SERVER, ALL)
                     and kind(b) == DEAL), None)
    return wait_for("the next deal", probe, 70, game.summary, interval=0.1)


def harm_brick(vol, game, alive, outage):
    """One brick killed in the middle of a deal; when that deal is over it is started again."""
    start = next_deal_start(game, game.end())
    time.sleep(1.5)  # in the middle of the deal: roll calls answered, answers to come
    vol.kill_bricks(1)
    wait_for("the deal to end with one brick down", lambda: alive() and deals(game, start), 70,
             game.summary, interval=0.25)
    vol.restart_bricks()
    return start, "one brick killed mid-deal, started again after the deal"


def harm_quorum(vol, game, alive, outage):
    """Two bricks killed in the middle of a deal (no quorum: every call fails), started again as
    soon as they are gone. A client looks for a brick that went away every 3 s from when it went,
    and the volume is back at the first look that finds one of them. Killing (a brick counts as
    gone once reaped) and starting take a second or two each on a loaded machine: the bricks are
    there for the look at 3 s, or at 6 s. (Started 2 s later, as they once were, a loaded machine
    had them miss the look at 6 s: no quorum for 9 s, at the edge of the 10 s ridden out.)"""
    start = next_deal_start(game, game.end())
    time.sleep(1.5)
    vol.kill_bricks(0, 1)
    vol.restart_bricks()
    lost = wait_for("the volume to regain its quorum", lambda: alive() and outage.longest, 20,
                    outage.state)
    return start, f"two bricks killed mid-deal, started again at once: no quorum for {lost:.1f} s"


def play(bindir, harm):
    need_programs(bindir, "server", "kalvor-bot", "kalvor-swap")
    need_tools("tmux")
    need_gluster()
    trap_signals(LIMIT)
    with Cleanup() as cleanup:
        vol, (m1, m2) = volume_with_mounts(cleanup)
        work = vol.work / "game"  # the terminal and the programs' output go with the volume
        work.mkdir()
        print(f"glusterd on {vol.address}; volume {vol.name}, three bricks")

        term = Terminal(work)
        cleanup.add(term.close)
        listeners = [follower(bindir, m, work, EVERYBODY, f"follow{n}")
                     for n, m in ((1, m1), (2, m2))]
        for p in listeners:
            cleanup.add(p.kill)
        wait_for("the listeners to create the swap file", (m1 / SWAP).exists, 10)
        time.sleep(0.5)
        server = dealing_server(term, bindir, m1)
        players = bots(bindir, m2, work, len(BOTS), prefix="gb", chat=True, seed=13)
        cleanup.add(players.kill)
        game = VolumeGame(m1 / SWAP)

        def alive():
            for p in (players, *listeners):
                if not p.alive():
                    raise Failure(f"{p.name} died with {p.proc.returncode}: {p.out()[-200:]!r} "
                                  f"{p.err()}\n{outage.state() if outage else ''}\n"
                                  f"{game.summary()}")
            if not server.alive():
                raise Failure("the server ended:\n" + term.screen(server.name)
                              + (f"\n{outage.state()}" if outage else ""))
            return True

        outage = None
        wait_for("every bot to log in", lambda: alive() and logged_in(game), 30, game.summary)

        outage = Outage(m2 / "probe")
        cleanup.add(outage.end)  # before the unmount, or it writes its probe to the bare directory
        harmed, what = harm(vol, game, alive, outage)
        # The game goes on: the deal that was harmed and the next one end with everybody in them.
        wait_for("the harmed deal and the next one to end",
                 lambda: alive() and len(deals(game, harmed)) >= 2, 130, game.summary,
                 interval=0.25)
        outage.end()
        if not all(whole for _, whole in deals(game, harmed)):
            raise Failure(f"a deal after the harm went on without everybody: "
                          f"{deals(game, harmed)}\n{game.summary(40)}")
        vol.heal()

        server.quit()
        code = players.stop()
        if code != 0:
            raise Failure(f"kalvor-bot ended with {code}: {players.err()}")
        lines = bot_lines(players)
        if not lines or any(d for *_, d in lines):
            raise Failure(f"kalvor-bot's players were dropped: {players.out()!r}")
        recs = records(read_bytes(m1 / SWAP))
        heard = [(s, b) for _, s, _, b in recs]
        for p in listeners:
            try:
                wait_for(f"{p.name} to hear everything", lambda: followed(p) == heard, 5)
            except Failure:
                pass  # told below, in detail
            if p.stop() != 0:
                raise Failure(f"{p.name} ended badly: {p.err()}")
        for p in listeners:
            check_heard(p, heard)

        # One file, alike through both mounts and on every brick, of whole records only.
        via1, via2 = read_bytes(m1 / SWAP), read_bytes(m2 / SWAP)
        copies = [vol.brick_file(n, SWAP) for n in range(3)]
        if not (via1 == via2 == copies[0] == copies[1] == copies[2]):
            raise Failure(f"the file differs: {len(via1)} and {len(via2)} bytes through the "
                          f"mounts, {[len(c) for c in copies]} on the bricks")
        if not tiles(via1):
            raise Failure("the file holds bytes outside whole records (a torn append)")
        print(f"{what}; probe writes failed for {outage.longest:.1f} s at most"
              f"{' (' + ', '.join(sorted(outage.errors)) + ')' if outage.errors else ''}; "
              f"{len(recs)} records, {game.deals()} deals, the volume healed; "
              f"kalvor-bot: {lines}")


SCENARIOS = Scenarios()
SCENARIOS.add("brick", test="gluster_brick")(lambda bindir: play(bindir, harm_brick))
SCENARIOS.add("quorum", test="gluster_quorum")(lambda bindir: play(bindir, harm_quorum))

if __name__ == "__main__":
    run_main(SCENARIOS)
