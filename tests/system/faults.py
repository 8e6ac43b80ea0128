#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The game when its file system misbehaves. Each scenario runs the real server in a private tmux
terminal, players (kalvor-bot, a scripted player of the test) and a kalvor-swap follow listener
in a scratch directory, does the harm while they play, and checks how it ends:

damaged     a writer stopped in the middle of a record, and junk bytes: everyone goes on
replaced    the swap file deleted, replaced by an empty file, emptied in place: everyone goes on
            hearing the new file
full_disk   a full disk (a small tmpfs; root only): the records sent meanwhile are lost without a
            word, nobody dies, the game resumes once there is room
no_access   a directory or a swap file that the programs may not write or not read, at start and
            during the game: "Swap File Wrong.", exit code 0, the terminal sane (as root, the
            programs run as nobody)
server_signals  SIGTERM, SIGHUP and SIGINT to the server: the terminal comes back sane, the
            players go on and log in again with the next server
window_signals  SIGTERM, SIGHUP and SIGINT to the player's program under Xvfb: the window
            closes, the process is gone, the game goes on
"""

import os
import shutil
import signal
import subprocess
import time
from pathlib import Path

from kalvor_harness import (SWAP, Display, Failure, Scenarios, ScriptedPlayer, Skip, Terminal,
                            need_tools, read_bytes, records, wait_for)
from kalvor_swap import (AFTER_START, ALL, DEAL, END_BODY, END_RECIPIENT, END_SENDER, LOGIN,
                         LOGIN_ACCEPTED, SERVER, STANDING, START, VERDICTS, answer, chat, kind,
                         only, read_deal, send, takes, tiles)
from kalvor_system import (SWAP_FILE_WRONG, Cleanup, Game, Server, bot_lines, bots, followed,
                           follower, need_programs, run_main, scratch)

SCENARIOS = Scenarios()

BOTS = (b"fb1", b"fb2")
LISTEN = "SERVER,ALL,$$$$$$$,tester,fb1,fb2,late"


class Room:
    """A game in one directory: the server, two bots, the scripted player, a listener."""

    def __init__(self, bindir, cleanup, game_dir, work, user=None, chat=True):
        self.bindir, self.dir, self.work = bindir, Path(game_dir), Path(work)
        self.path = self.dir / SWAP
        self.term = Terminal(work)
        cleanup.add(self.term.close)
        self.listener = follower(bindir, game_dir, work, LISTEN) if user is None else None
        if self.listener:
            cleanup.add(self.listener.kill)
        self.server = Server(self.term, bindir, game_dir, user=user)
        self.server.answer("n")
        self.server.wait_dealing(timeout=30)
        self.players = bots(bindir, game_dir, work, len(BOTS), prefix="fb", chat=chat, seed=3,
                            user=user)
        cleanup.add(self.players.kill)
        self.tester = ScriptedPlayer(self.path)
        self.tester.login()
        self.everybody = [*BOTS, self.tester.name]

    def game(self):
        return Game(self.path)

    def check_alive(self):
        for p in (self.players, self.listener):
            if p and not p.alive():
                raise Failure(f"{p.name} died with {p.proc.returncode}: {p.out()!r} {p.err()}")
        if not self.server.alive():
            raise Failure("the server ended:\n" + self.term.screen(self.server.name))

    def wait(self, what, condition, timeout):
        def probe():
            self.check_alive()
            self.tester.poll()
            return condition()
        return wait_for(what, probe, timeout, lambda: self.game().summary(), interval=0.2)

    def deal_with_everybody(self, since=0):
        """The offset of the first deal broadcast at or after `since` that counts every player
        and whose roll calls have all been answered with a standing; None while there is none."""
        recs = self.game().recs()
        for i, (offset, s, t, b) in enumerate(recs):
            if offset < since or (s, t) != (SERVER, ALL) or kind(b) != DEAL:
                continue
            if read_deal(b).players != len(self.everybody):
                continue
            standing = {t2 for _, s2, t2, b2 in recs[i:] if s2 == SERVER and kind(b2) == STANDING}
            if all(n in standing for n in self.everybody):
                return offset
        return None

    def verdicts(self, since):
        """Who got a verdict ("k" or "l") after offset `since`."""
        return {t for o, s, t, b in self.game().recs()
                if o >= since and s == SERVER and kind(b) in VERDICTS}

    def listener_heard_from(self, since):
        """The listener heard every whole record for it from offset `since` of the file, in
        order."""
        want = [(s, b) for o, s, t, b in records(read_bytes(self.path))
                if o >= since and takes(LISTEN.encode(), t)]
        return bool(want) and followed(self.listener)[-len(want):] == want

    def finish(self):
        """Alt+X for the server, SIGTERM for the bots and the listener: all end with 0."""
        self.server.quit()
        for p in (self.players, self.listener):
            if p and p.stop() != 0:
                raise Failure(f"{p.name} ended with {p.proc.returncode}: {p.err()}")


def setup(bindir, *programs):
    need_programs(bindir, "server", "kalvor-bot", "kalvor-swap", *programs)
    need_tools("tmux")


# ---- A writer that stops in the middle of a record; junk bytes

DAMAGE = [
    # (what, bytes): each goes to the end of the file while the others play.
    ("a record to the server cut off in its body",
     START + AFTER_START + b"ghost" + END_SENDER + SERVER + END_RECIPIENT + answer(b"1+")),
    ("a chat line to everybody cut off after its recipient",
     START + AFTER_START + b"ghost" + END_SENDER + ALL),
    ("junk: text, zero and high bytes, framing bytes out of place",
     b"junk\x00\xff\xfe" + AFTER_START + END_SENDER + END_RECIPIENT + END_BODY + b" more junk"
     + END_BODY + END_RECIPIENT),
    ("a 0x01 followed by another and by a byte that is not 0x02", START + START + b"Z" + START),
    ("a record head without any end", START + AFTER_START + b"x" * 300),
]


@SCENARIOS.add("damaged", test="fault_damaged")
def scenario_damaged(bindir):
    setup(bindir)
    work = scratch("damaged")
    with Cleanup() as cleanup:
        room = Room(bindir, cleanup, work, work)
        room.wait("a deal with everybody in it", room.deal_with_everybody, 90)
        damaged_at = len(read_bytes(room.path))
        for what, junk in DAMAGE:
            fd = os.open(room.path, os.O_WRONLY | os.O_APPEND)
            os.write(fd, junk)
            os.close(fd)
            # The readers meet it at the end of the file before anyone writes behind it.
            time.sleep(1.2)
            room.check_alive()
        room.wait("the game to go on: a deal with everybody after the damage",
                  lambda: room.deal_with_everybody(damaged_at), 90)
        deal = room.deal_with_everybody(damaged_at)
        room.wait("every player's verdict in that deal",
                  lambda: room.verdicts(deal) >= set(room.everybody), 90)
        room.wait("the listener to hear every record behind the damage",
                  lambda: room.listener_heard_from(damaged_at), 10)
        if any(t == b"ghost" for _, _, t, _ in room.game().recs()):
            raise Failure("the server answered the cut-off record")
        room.finish()
        if any(d for *_, d in bot_lines(room.players)):
            raise Failure(f"the damage dropped a bot: {room.players.out()!r}")
        print(f"{len(DAMAGE)} pieces of damage; the game went on: {bot_lines(room.players)}")


# ---- The swap file deleted, replaced by an empty one, emptied in place

def delete(path):
    path.unlink()


def replace_by_empty(path):
    fresh = path.with_name("fresh.tmp")
    fresh.write_bytes(b"")
    os.rename(fresh, path)


def empty_in_place(path):
    with open(path, "r+b") as f:
        f.truncate(0)


REPLACEMENTS = [("deleted", delete), ("replaced by an empty file", replace_by_empty),
                ("emptied in place", empty_in_place)]


@SCENARIOS.add("replaced", test="fault_replaced")
def scenario_replaced(bindir):
    setup(bindir)
    work = scratch("replaced")
    with Cleanup() as cleanup:
        room = Room(bindir, cleanup, work, work)
        room.wait("a deal with everybody in it", room.deal_with_everybody, 90)
        for what, harm in REPLACEMENTS:
            before = len(read_bytes(room.path))
            harm(room.path)
            # The server hears the new file: a second login under a name in use is refused.
            refused = room.tester.refusals
            send(room.path, room.tester.name, SERVER, only(LOGIN))
            room.wait(f"the server's refusal in the file {what}",
                      lambda: room.tester.refusals > refused, 20)
            size = len(read_bytes(room.path))
            if size >= before:
                raise Failure(f"the file {what} is not new: {size} bytes, {before} before")
            print(f"the file {what}: the server answers in it")
            # Everybody reads on past more than the next file holds before their next polls: a
            # file written up to a reader's position before it polls is heard from there on
            # only (see replaced_file_race.py).
            for k in range(8):
                room.tester.say(chat(b"a chat line to move everybody's read position on, "
                                     + str(k).encode()))
            time.sleep(2)
        # The bots hear the new file: they answer the next roll call in it.
        room.wait("a deal with everybody in the new file", room.deal_with_everybody, 120)
        room.wait("the listener to hear every record of the new file",
                  lambda: room.listener_heard_from(0), 10)
        room.finish()
        print(f"kalvor-bot: {bot_lines(room.players)}")


# ---- A full disk

@SCENARIOS.add("full_disk", test="fault_full_disk")
def scenario_full_disk(bindir):
    setup(bindir)
    if os.geteuid() != 0:
        raise Skip("a small tmpfs needs root to mount")
    work = scratch("full")
    disk = work / "disk"
    disk.mkdir()
    r = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=256k,mode=0777", "tmpfs", str(disk)],
                       capture_output=True, text=True)
    if r.returncode != 0:
        raise Skip(f"cannot mount a tmpfs here: {r.stderr.strip()}")
    with Cleanup() as cleanup:
        cleanup.add(lambda: subprocess.run(["umount", "-l", str(disk)], capture_output=True))
        room = Room(bindir, cleanup, disk, work)
        room.wait("a deal with everybody in it", room.deal_with_everybody, 90)

        filler = disk / "filler"
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(fd, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        os.close(fd)
        # The swap file's last page still takes a few records; then nothing more fits.
        swap = bindir / "kalvor-swap"
        for n in range(200):
            size = len(read_bytes(room.path))
            subprocess.run([swap, "send", "tester", "ALL", chat(b"filling %d" % n)], cwd=disk,
                           check=True)
            if len(read_bytes(room.path)) == size:
                break
        full_at = len(read_bytes(room.path))
        cut = not tiles(read_bytes(room.path))  # a record cut at the last free byte
        lost = subprocess.run([swap, "send", "tester", "ALL", chat(b"lost on a full disk")],
                              cwd=disk)
        if lost.returncode != 0:
            raise Failure(f"a Send on a full disk ended kalvor-swap with {lost.returncode}")
        # Ten polls of everybody's on a full disk: nobody dies.
        full_since = time.monotonic()
        room.wait("six seconds on a full disk", lambda: time.monotonic() > full_since + 6, 30)
        if len(read_bytes(room.path)) != full_at:
            raise Failure("the swap file grew on a full disk")
        if b"lost on a full disk" in read_bytes(room.path):
            raise Failure("a record sent on a full disk is in the file")

        filler.unlink()
        room.wait("the game to resume: a deal with everybody after the disk had room",
                  lambda: room.deal_with_everybody(full_at), 150)
        room.wait("the listener to hear every record since the disk had room",
                  lambda: room.listener_heard_from(full_at + 1), 10)
        room.finish()
        print(f"full at {full_at} bytes{', the last record cut there' if cut else ''}; then "
              f"the game resumed: {bot_lines(room.players)}")


# ---- No access to the directory or the file

NOBODY = (65534, 65534)


def other_user():
    """Who the programs run as: nobody when we are root (root may write anything), else us."""
    if os.geteuid() != 0:
        return None
    if shutil.which("setpriv") is None:
        raise Skip("running as root without setpriv: no user to be refused access")
    return NOBODY


def own(path, user, mode):
    if user is not None:
        os.chown(path, *user)
    os.chmod(path, mode)


START_CASES = [
    # (what, the swap file's mode or None for none, the directory's mode)
    ("a directory the programs may not write, no swap file", None, 0o555),
    ("a swap file the programs may not write", 0o444, 0o755),
    ("a swap file the programs may not read", 0o222, 0o755),
]


def ends_wrong(term, name, what):
    code = term.exit_code(name, timeout=20)
    screen = term.screen(name)
    if code != 0 or "Swap File Wrong." not in screen:
        raise Failure(f"{what}: the server ended with {code}:\n{screen}")
    term.check_sane(name)


def bot_ends_wrong(proc, what):
    """kalvor-bot is a tool: the game's words, and exit code 1."""
    code = proc.wait(20)
    if code != 1 or proc.out() != SWAP_FILE_WRONG or "kalvor.swp: " not in proc.err():
        raise Failure(f"{what}: kalvor-bot ended with {code}: {proc.out()!r} {proc.err()}")


@SCENARIOS.add("no_access", test="fault_no_access")
def scenario_no_access(bindir):
    setup(bindir)
    user = other_user()
    work = scratch("access", others=user is not None)
    work.chmod(0o755)
    with Cleanup() as cleanup:
        term = Terminal(work)
        cleanup.add(term.close)
        for n, (what, file_mode, dir_mode) in enumerate(START_CASES):
            game_dir = work / f"case{n}"
            game_dir.mkdir()
            own(game_dir, user, 0o755)
            if file_mode is not None:
                (game_dir / SWAP).write_bytes(b"")
                own(game_dir / SWAP, user, file_mode)
            own(game_dir, user, dir_mode)
            cleanup.add(os.chmod, game_dir, 0o755)
            Server(term, bindir, game_dir, name=f"server{n}", user=user).answer("n")
            player = bots(bindir, game_dir, work, 1, prefix="nb", chat=False, user=user,
                          name=f"bot{n}")
            ends_wrong(term, f"server{n}", what)
            bot_ends_wrong(player, what)
            print(f"{what}: \"Swap File Wrong.\", exit code 0")

        # During the game: the swap file can no longer be read, then no longer be written.
        for n, (what, mode) in enumerate([("may no longer read", 0o222),
                                          ("may no longer write", 0o444)]):
            game_dir = work / f"game{n}"
            game_dir.mkdir()
            (game_dir / SWAP).write_bytes(b"")
            own(game_dir / SWAP, user, 0o644)
            own(game_dir, user, 0o755)
            server = Server(term, bindir, game_dir, name=f"playing{n}", user=user)
            server.answer("n")
            server.wait_dealing(timeout=30)
            player = bots(bindir, game_dir, work, 2, prefix="fb", chat=False, user=user,
                          name=f"players{n}")
            cleanup.add(player.kill)
            game = Game(game_dir / SWAP)
            wait_for("both bots' standing", lambda: {t for _, s, t, b in game.recs()
                     if s == SERVER and kind(b) in (LOGIN_ACCEPTED, STANDING)} >= set(BOTS), 60,
                     game.summary)
            if mode == 0o444:
                # A newcomer's login: the server's reply is a write it may not make.
                send(game_dir / SWAP, b"late", SERVER, only(LOGIN))
            os.chmod(game_dir / SWAP, mode)
            ends_wrong(term, f"playing{n}", f"a swap file the server {what}")
            if mode == 0o222:
                bot_ends_wrong(player, f"a swap file kalvor-bot {what}")
            elif player.alive():
                player.stop()  # it has not tried to write yet
            elif (player.proc.returncode != 1
                  or not player.out().endswith(SWAP_FILE_WRONG)):
                raise Failure(f"kalvor-bot ended with {player.proc.returncode}: {player.out()!r}")
            print(f"a swap file the programs {what} during the game: \"Swap File Wrong.\", "
                  "exit code 0, the terminal sane")


# ---- Signals to the server

@SCENARIOS.add("server_signals", test="fault_server_signals")
def scenario_server_signals(bindir):
    setup(bindir)
    work = scratch("signals")
    with Cleanup() as cleanup:
        term = Terminal(work)
        cleanup.add(term.close)
        listener = follower(bindir, work, work, LISTEN)
        cleanup.add(listener.kill)
        players = None
        for n, sig in enumerate([signal.SIGTERM, signal.SIGHUP, signal.SIGINT, None]):
            started_at = len(read_bytes(work / SWAP))
            server = Server(term, bindir, work, name=f"server{n}")
            server.answer("n")
            server.wait_dealing(timeout=30)
            if players is None:
                players = bots(bindir, work, work, len(BOTS), prefix="fb", chat=True, seed=5)
                cleanup.add(players.kill)
            game = Game(work / SWAP, start=started_at)

            def logged_in():
                if not players.alive():
                    raise Failure(f"kalvor-bot died: {players.out()!r} {players.err()}")
                return {t for _, s, t, b in game.recs()
                        if s == SERVER and kind(b) == LOGIN_ACCEPTED} >= set(BOTS)
            wait_for("both bots to log in with this server", logged_in, 60, game.summary)
            if sig is None:
                break
            os.kill(server.pid, sig)
            code = term.exit_code(server.name, timeout=10)
            if code != 128 + sig:
                raise Failure(f"{sig.name} ended the server with {code}, not {128 + sig}")
            term.check_sane(server.name)
            print(f"{sig.name}: the server ended at once ({code}), the terminal sane")

        # The bots logged in again with the fourth server, which leaves with Alt+X.
        server.quit()
        if players.stop() != 0:
            raise Failure(f"kalvor-bot ended badly: {players.err()}")

        def heard():
            return [(s, b) for _, s, _, b in records(read_bytes(work / SWAP))]
        try:
            wait_for("the listener to hear everything", lambda: followed(listener) == heard(), 5)
        except Failure:
            raise Failure(f"the listener heard {len(followed(listener))} records of "
                          f"{len(heard())} across the servers") from None
        if listener.stop() != 0:
            raise Failure(f"the listener ended badly: {listener.err()}")
        print(f"kalvor-bot went on through four servers: {bot_lines(players)}")


# ---- Signals to the player's program

@SCENARIOS.add("window_signals", test="fault_window_signals", needs=["kalvor"])
def scenario_window_signals(bindir):
    setup(bindir, "kalvor")
    need_tools("Xvfb", "xdotool")
    work = scratch("winsig")
    with Cleanup() as cleanup:
        display = Display(800, 600)
        cleanup.add(display.close)
        env = display.env()

        def windows():
            return display.xdotool("search", "--onlyvisible", "--name", "^Kalvor$").split()
        room = Room(bindir, cleanup, work, work)
        for n, (sig, want) in enumerate([(signal.SIGTERM, 0), (signal.SIGINT, 0),
                                         (signal.SIGHUP, 0)]):
            name = f"win{n + 1}".encode()
            out, err = open(work / f"kalvor{n}.out", "wb"), open(work / f"kalvor{n}.err", "wb")
            proc = subprocess.Popen([bindir / "kalvor"], cwd=work, env=env, stdout=out,
                                    stderr=err, stdin=subprocess.DEVNULL)
            cleanup.add(lambda p=proc: p.poll() is None and (p.kill(), p.wait()))

            def window_up():
                if proc.poll() is not None:
                    raise Failure(f"kalvor ended at start with {proc.returncode}")
                return display.focused()
            room.wait("the player's window", window_up, 30)
            if not display.log_in(name.decode(), lambda: any(
                    s == SERVER and t == name and kind(b) == LOGIN_ACCEPTED for _, s, t, b in
                    room.game().recs())):
                raise Failure(f"{name!r} was not logged in")
            time.sleep(1.5)  # on the playing screen
            proc.send_signal(sig)
            try:
                code = proc.wait(10)
            except subprocess.TimeoutExpired:
                raise Failure(f"{sig.name}: kalvor was still running 10 s later") from None
            if code != want:
                raise Failure(f"{sig.name} ended kalvor with {code}, not {want}: "
                              f"{read_bytes(work / f'kalvor{n}.err')!r}")
            room.wait("the window to go", lambda: not windows(), 10)
            room.check_alive()
            print(f"{sig.name}: kalvor ended with {code}, its window gone")
        room.finish()


if __name__ == "__main__":
    run_main(SCENARIOS)
