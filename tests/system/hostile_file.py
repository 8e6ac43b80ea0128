#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The game when somebody does odd things to its swap file. Each scenario runs the real server in
a private tmux terminal, with kalvor-bot players, the scripted player of the test and a
kalvor-swap follow listener in a scratch directory, and checks how it ends:

odd_file    a FIFO, /dev/zero or /dev/urandom named kalvor.swp, at start and during the game:
            "Swap File Wrong." and the reason, exit code 0 and a sane terminal for the server,
            exit code 1 for kalvor-swap and kalvor-bot; nothing hangs
size_limit  the server under a file size limit (ulimit -f) that the file has already passed: its
            records are lost as on a full disk, it goes on and leaves with Alt+X
truncated   the file cut to half its length during the game (truncate -s): nobody handles an old
            record again, the game goes on in the file
held_lock   a process takes the append lock and never lets go: the server's replies wait for it
            once, not a second each
"""

import os
import subprocess
import sys
import time
from contextlib import contextmanager

from faults import BOTS, Room, setup
from kalvor_harness import SWAP, Failure, Scenarios, Terminal, read_bytes, records, wait_for
from kalvor_swap import LOGIN, LOGIN_ACCEPTED, NAME_TAKEN, SERVER, STANDING, kind, only, send
from kalvor_system import (SWAP_FILE_WRONG, Cleanup, Game, Server, bots, followed, follower,
                           run_main, scratch)

SCENARIOS = Scenarios()


def joined(screen):
    """The terminal's text with its lines run together and without spaces: a long sentence
    wraps, and a space at the wrap is not kept."""
    return "".join(line.rstrip("\n") for line in screen.splitlines(keepends=True)).replace(" ", "")


def server_ends_with_reason(term, name, what, why):
    code = term.exit_code(name, timeout=20)
    screen = term.screen(name)
    if (code != 0 or "Swap File Wrong." not in screen
            or f"kalvor.swp{why}".replace(" ", "") not in joined(screen)):
        raise Failure(f"{what}: the server ended with {code}:\n{screen}")
    term.check_sane(name)


def tool_ends_with_reason(proc, what, why):
    code = proc.wait(20)
    if (code != 1 or not proc.out().endswith(SWAP_FILE_WRONG)
            or f"kalvor.swp{why}" not in proc.err()):
        raise Failure(f"{what}: {proc.name} ended with {code}: {proc.out()!r} {proc.err()!r}")


# ---- Something that is no regular file

def fifo(path):
    os.mkfifo(path)


def link_to(target):
    return lambda path: os.symlink(target, path)


# What the sentence says behind the file's name. A link is refused before what it leads to is
# looked at: the device is never opened.
LINK = " is a symbolic link; the game will not"
ODD = [("a FIFO", fifo, ": a FIFO, not a regular file"),
       ("a link to /dev/zero", link_to("/dev/zero"), LINK),
       ("a link to /dev/urandom", link_to("/dev/urandom"), LINK)]


@SCENARIOS.add("odd_file", test="hostile_odd_file")
def scenario_odd_file(bindir):
    setup(bindir)
    work = scratch("odd")
    with Cleanup() as cleanup:
        term = Terminal(work)
        cleanup.add(term.close)
        for n, (what, make, why) in enumerate(ODD):
            game_dir = work / f"start{n}"
            game_dir.mkdir()
            make(game_dir / SWAP)
            Server(term, bindir, game_dir, name=f"start{n}").answer("n")
            server_ends_with_reason(term, f"start{n}", f"{what} at start", why)
            listener = follower(bindir, game_dir, work, "ALL", name=f"follow{n}")
            cleanup.add(listener.kill)
            tool_ends_with_reason(listener, f"{what} at start", why)
            player = bots(bindir, game_dir, work, 1, prefix="ob", chat=False, name=f"bot{n}")
            cleanup.add(player.kill)
            tool_ends_with_reason(player, f"{what} at start", why)
            print(f"{what} named kalvor.swp at start: the server, kalvor-swap follow and "
                  "kalvor-bot each end with the reason")

        for n, (what, make, why) in enumerate(ODD[:2]):
            game_dir = work / f"game{n}"
            game_dir.mkdir()
            server = Server(term, bindir, game_dir, name=f"game{n}")
            server.answer("n")
            server.wait_dealing(timeout=30)
            players = bots(bindir, game_dir, work, 2, prefix="fb", chat=False, name=f"players{n}")
            cleanup.add(players.kill)
            game = Game(game_dir / SWAP)
            wait_for("both bots' standing", lambda: {t for _, s, t, b in game.recs()
                     if s == SERVER and kind(b) in (LOGIN_ACCEPTED, STANDING)} >= set(BOTS), 60,
                     game.summary)
            make(game_dir / "odd")
            os.rename(game_dir / "odd", game_dir / SWAP)
            server_ends_with_reason(term, f"game{n}", f"{what} during the game", why)
            tool_ends_with_reason(players, f"{what} during the game", why)
            print(f"{what} in the swap file's place during the game: the server and kalvor-bot "
                  "end with the reason")


# ---- A file size limit

@SCENARIOS.add("size_limit", test="hostile_size_limit")
def scenario_size_limit(bindir):
    setup(bindir)
    work = scratch("fsize")
    limit = 64 * 1024  # ulimit -f counts 1024-byte blocks
    # Bytes between records are passed over: a file already past the limit.
    (work / SWAP).write_bytes(b"\0" * (limit + 100))
    with Cleanup() as cleanup:
        term = Terminal(work)
        cleanup.add(term.close)
        # The probe goes nowhere, so after its five seconds the server deals.
        term.start_server("limited", ["sh", "-c", f'ulimit -f {limit // 1024}; exec "$0"',
                                      bindir / "server"], work, timeout=30)
        players = bots(bindir, work, work, 2, prefix="fb", chat=False)
        cleanup.add(players.kill)
        game = Game(work / SWAP)
        wait_for("the bots' logins", lambda: game.count(recipient=SERVER, kind=LOGIN) >= 2,
                 30, game.summary)
        time.sleep(3)  # the server's polls, and its replies that do not fit
        if term.ended("limited"):
            raise Failure(f"the server ended with {term.exit_code('limited')}:\n"
                          + term.screen("limited"))
        if any(s == SERVER for _, s, _, _ in game.recs()):
            raise Failure("a record of the server's is in the file past its size limit")
        term.keys("limited", "Escape", "x")
        code = term.exit_code("limited")
        if code != 0:
            raise Failure(f"Alt+X ended the server with {code}")
        term.check_sane("limited")
        if not players.alive():
            raise Failure(f"kalvor-bot ended: {players.err()}")
        print(f"past a file size limit of {limit} bytes the server's records were lost, "
              "and it went on until Alt+X")


# ---- The file cut short

@contextmanager
def dealing_room(bindir, prefix):
    """A room in a scratch directory, once a deal has everybody in it; and its clean-up."""
    setup(bindir)
    work = scratch(prefix)
    with Cleanup() as cleanup:
        room = Room(bindir, cleanup, work, work)
        room.wait("a deal with everybody in it", room.deal_with_everybody, 90)
        yield room, cleanup


@SCENARIOS.add("truncated", test="hostile_truncated")
def scenario_truncated(bindir):
    with dealing_room(bindir, "truncated") as (room, _):
        room.wait("a second deal with everybody",
                  lambda: room.deal_with_everybody(room.deal_with_everybody() + 1), 120)
        room.wait("the listener to hear everything", lambda: room.listener_heard_from(0), 10)
        size = len(read_bytes(room.path))
        cut = size // 2
        heard_before = len(followed(room.listener))
        os.truncate(room.path, cut)
        room.tester.place = cut  # the test's own player reads on from the new end too
        room.wait("a deal with everybody after the cut",
                  lambda: room.deal_with_everybody(cut), 120)
        # Records written between the cut and a reader's next poll are passed over: the
        # listener hears the latest ones.

        def latest_heard():
            latest = [(s, b) for _, s, _, b in records(read_bytes(room.path), cut)][-5:]
            return followed(room.listener)[-5:] == latest
        room.wait("the listener to hear the latest records", latest_heard, 10)
        after = records(read_bytes(room.path), cut)
        refused = [(t, b) for o, s, t, b in after if s == SERVER and kind(b) == NAME_TAKEN]
        if refused:
            raise Failure(f"old logins handled again: the server refused {refused}")
        heard_after = len(followed(room.listener)) - heard_before
        if heard_after > len(after) + 3:
            raise Failure(f"the listener heard {heard_after} records since the cut, but only "
                          f"{len(after)} were written: old records came again")
        room.finish()
        print(f"cut from {size} to {cut} bytes: nothing handled or heard again, "
              f"{len(after)} records since")


# ---- A lock that somebody holds

HOLD = ("import fcntl, os, sys, time\n"
        "fd = os.open(sys.argv[1], os.O_RDWR)\n"
        "fcntl.lockf(fd, fcntl.LOCK_EX)\n"
        "print('held', flush=True)\n"
        "time.sleep(600)\n")


@SCENARIOS.add("held_lock", test="hostile_held_lock")
def scenario_held_lock(bindir):
    with dealing_room(bindir, "lock") as (room, cleanup):
        holder = subprocess.Popen([sys.executable, "-c", HOLD, str(room.path)],
                                  stdout=subprocess.PIPE, text=True)
        cleanup.add(lambda: holder.poll() is None and (holder.kill(), holder.wait()))
        if holder.stdout.readline().strip() != "held":
            raise Failure("the lock holder did not take the lock")
        held_at = len(read_bytes(room.path))
        # Ten logins under a name in use: ten refusals, each one a Send of the server's.
        refused = room.tester.refusals
        started = time.monotonic()
        for _ in range(10):
            # Not waiting for the held lock itself: the time taken is the server's replies'.
            send(room.path, room.tester.name, SERVER, only(LOGIN), lock_wait=0)
        room.wait("ten refusals", lambda: room.tester.refusals >= refused + 10, 60)
        took = time.monotonic() - started
        if took > 6:
            raise Failure(f"ten replies took {took:.1f} s: every Send waited for the lock")
        room.wait("a deal with everybody while the lock is held",
                  lambda: room.deal_with_everybody(held_at), 120)
        holder.kill()
        holder.wait()
        room.finish()
        print(f"with the lock held by another process, ten replies took {took:.1f} s; "
              "the game went on")


if __name__ == "__main__":
    run_main(SCENARIOS)
