#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The shared directory used against the players: anybody who plays may write it. Each scenario
runs the real programs (the server in a private tmux terminal, kalvor-bot, kalvor-swap and, where
there is Xvfb, the player's window) in scratch directories and checks how they take it:

links       kalvor.swp a symbolic link to a file of the user's, a dangling symbolic link, a hard
            link to a file of the user's; at start, and renamed over kalvor.swp while a game
            runs. Every program ends as a swap-file failure ("Swap File Wrong." and one sentence
            that says what it found; exit code 0 for the server and the window, 1 for the tools);
            the user's file keeps its bytes and its mode, a link's missing target is never made.
            A kalvor.swp a program makes itself in a 0777 directory is still as open as it.
hole        a 100 GiB hole appended while the game runs: the records written after it (a login,
            a chat line, the next deal's roll call) are read and answered as usual; then, while
            the programs would be crossing a second one, SIGTERM ends each within a second
flood       300,000 chat lines to ALL in one write (about 19 MB): the same
hung_share  the game on sshfs, its SFTP server stopped (SIGSTOP) for 5 s: the window takes keys
            and repaints, the server's time display goes on; after SIGCONT the game goes on;
            stopped again, SIGTERM ends every program within a second
long_hang   the SFTP server stopped and left so: a hang of 10 s ends every program as a swap-file
            failure
gateway_hang      the browsers' gateway on a share that hangs: its page at once, SIGTERM within
                  a second, no process left, its port free
helper_killed     every program's swap-file helper killed (SIGKILL) in a game on the share: the
helper_stopped    server, the window, kalvor-bot and kalvor-swap follow each end as a swap-file
                  failure with its sentence within the bound (stopped: SIGSTOP, the 10 s bound);
                  the gateway answers its page at once, tells its browser, and writes what the
                  browser sent once once a helper answers again (its own, stopped for good, is
                  replaced by a fresh one at the bound)
gateway_partition the gateway's share hangs 14 s, past the programs' bound, while its browsers
                  write and one logs in: told, the page at once, and afterwards everything they
                  sent written once and in order; they stay, and read and write on
"""

import os
import re
import signal
import socket
import subprocess
import threading
import time
from pathlib import Path

from kalvor_system import (SWAP_FILE_WRONG, Cleanup, Process, follower, need_programs, run_main,
                           scratch)
from kalvor_harness import (QUESTION, SWAP, TITLE, Display, Failure, Scenarios, Skip, Terminal,
                            Watched, need_tools, read_bytes, records, wait_for)
from kalvor_swap import (ALL, DEAL, LOGIN, LOGIN_ACCEPTED, POSSIBLE_ANSWER, RIGHT, SERVER, STANDING,
                         WRONG, append, chat, kind, only, read_deal, record, send)
from gateway_process import dummy_page
from gateway_socket import log_in
from sshfs_game import GAME_OPTIONS, SshServer, check_fuse, find_sshd, mount, unmount
from test_scope import descendants
from window_session import PLAYING_SCREEN, Player
from wsclient import WebSocket

SCENARIOS = Scenarios()
# Under the sanitizers, the leak check at a program's end symbolizes its stacks with libbacktrace,
# which opens a file by a relative name (linux-vdso.so.1) in the current directory: the hung
# share, where the ending program then waits for the share. No leak check in the hung shares.
NO_LEAK_CHECK = "ASAN_OPTIONS=detect_leaks=0"
A_LINE = chat(b"a line").decode()  # sent with kalvor-swap send

LINK, HARD = "is a symbolic link", "hard links"  # what the sentence of each refusal says
SIGNAL_BOUND = 2.0  # "within a second", with a second more for a loaded machine
# A login's verdict is due at the server's next poll, or after the 3-second pause between deals
# (3.3 s at most); a hole or a flood in front of it may cost a few polls more, not the tens of
# seconds it took to read through one.
LOGIN_BOUND = 8.0
DEAL_TIME = 1080 / 18.2  # the answering time of a deal, in seconds
HOLE = 100 * 2**30
HUNG_FOR_GOOD = 25  # seconds the share hangs in long_hang before it goes on
FLOOD = 300_000


def holds_within(timeout, probe, interval=0.05):
    """Whether probe() gives something true within timeout s."""
    try:
        wait_for("", probe, timeout, interval=interval)
        return True
    except Failure:
        return False


def tail(path, since, limit=64 << 20):
    """The whole records from offset `since` on: a file with a 100 GiB hole is never read whole."""
    try:
        with open(path, "rb") as f:
            f.seek(since)
            data = f.read(limit)
    except FileNotFoundError:
        return []
    return [(since + o, s, t, b) for o, s, t, b in records(data)]


def squashed(text):
    """The text without white space: on the terminal a line wraps anywhere."""
    return "".join(text.split())


# ---- The programs, each ending in a way to be judged

class ServerInTerminal:
    """The real server in a window of the terminal, its standard error in a file (the sentence of
    a swap-file failure goes there, the game's words to the terminal). It may end before it asks
    its question."""

    def __init__(self, term, bindir, cwd, name, logdir):
        self.term, self.name = term, name
        self.err_path = Path(logdir) / f"{name}.err"
        term.start(name, ["sh", "-c", 'exec "$0" 2>"$1"', bindir / "server", self.err_path], cwd)
        wait_for(f"the question or the end of the server in {name}",
                 lambda: term.ended(name) or QUESTION in term.screen(name), 20,
                 lambda: term.screen(name))
        self.pid = None if term.ended(name) else term.program_pid(name)

    def answer(self, key="n"):
        if not self.ended():
            self.term.keys(self.name, key)

    def dealing(self, timeout=30):
        self.term.wait_text(self.name, TITLE, timeout)

    def ended(self):
        return self.term.ended(self.name)

    def gone(self):
        return self.pid is None or Watched(self.name, self.pid).cpu_ticks() is None

    def err(self):
        return read_bytes(self.err_path).decode(errors="replace")

    def limit_time(self):
        """The seconds its console shows as the deal's time left, None when it shows none."""
        found = re.search(r"Limit Time:\s*(\d+)", self.term.screen(self.name))
        return int(found.group(1)) if found else None

    def failure(self, phrase, deadline):
        """What is wrong with its end as a swap-file failure that found `phrase`."""
        if not holds_within(max(0.0, deadline - time.monotonic()), self.ended):
            return ["the server was still running"]
        code, screen = self.term.exit_code(self.name), self.term.screen(self.name)
        problems = []
        if code != 0:
            problems.append(f"the server ended with {code}")
        if "SwapFileWrong." not in squashed(screen):
            problems.append(f"the server's terminal shows no \"Swap File Wrong.\":\n{screen}")
        if phrase not in self.err():
            problems.append(f"the server's stderr does not say {phrase!r}: {self.err()!r}")
        try:
            self.term.check_sane(self.name)
        except Failure as e:
            problems.append(str(e))
        return problems


def tool_failure(proc, phrase, deadline):
    """What is wrong with a tool's end as a swap-file failure that found `phrase`."""
    try:
        code = proc.wait(max(0.1, deadline - time.monotonic()))
    except Failure:
        return [f"{proc.name} was still running"]
    problems = []
    if code != 1:
        problems.append(f"{proc.name} ended with {code}, not 1")
    if not proc.out().endswith(SWAP_FILE_WRONG):
        problems.append(f"{proc.name} did not say \"Swap File Wrong.\": {proc.out()[-200:]!r}")
    if phrase not in proc.err():
        problems.append(f"{proc.name}'s stderr does not say {phrase!r}: {proc.err()!r}")
    return problems


def window_failure(player, phrase, deadline):
    """What is wrong with the window's end as a swap-file failure that found `phrase`."""
    try:
        code = player.process.wait(max(0.1, deadline - time.monotonic()))
    except subprocess.TimeoutExpired:
        return ["the player's window was still open"]
    problems = []
    if code != 0:
        problems.append(f"the player's window ended with {code}")
    if player.stdout() != SWAP_FILE_WRONG:
        problems.append(f"the player's window wrote {player.stdout()!r}, not \"Swap File Wrong.\"")
    if phrase not in player.stderr():
        problems.append(f"the player's stderr does not say {phrase!r}: {player.stderr()!r}")
    return problems


def display_or_none(bindir, cleanup):
    """A display for the player's window, or None (and why) where this machine has none."""
    if not (bindir / "kalvor").exists():
        print("(kalvor is not built: the player's window is left out)")
        return None
    try:
        need_tools("Xvfb", "xdotool", "import")
        display = Display(800, 600)
    except Skip as e:
        print(f"({e}: the player's window is left out)")
        return None
    cleanup.add(display.close)
    return display


def start_window(bindir, display, game_dir, logdir, name, cleanup):
    """The player's program on the display, playing in game_dir, its output kept in logdir."""
    keep = Path(logdir) / f"{name}-output"
    keep.mkdir()
    player = Player(str(bindir / "kalvor"), display, keep_dir=str(keep),
                    args=["--dir", str(game_dir)])
    cleanup.add(player.stop)
    return player


def try_to_log_in(player, name, deadline):
    """Types the name into the window's login dialog until the program ends or the deadline
    passes: a program that refuses its swap file may do so at start or at the login. Keys typed
    before the dialog clears the keyboard are lost, so each try rubs out the last."""
    def visible():
        return player.x("search", "--onlyvisible", "--name", "^Kalvor$", check=False).split()
    if not holds_within(max(0.1, deadline - time.monotonic()),
                        lambda: player.process.poll() is not None or visible(), interval=0.1):
        return
    for _ in range(3):
        if player.process.poll() is not None or time.monotonic() > deadline:
            return
        found = visible()
        if found:
            player.x("windowfocus", found[0], check=False)
        player.x("type", "--delay", "40", name, check=False)
        player.x("key", "Return", check=False)
        if holds_within(2, lambda: player.process.poll() is not None, interval=0.1):
            return
        player.x("key", *["BackSpace"] * 10, check=False)


def log_window_in(display, player, name, recs):
    """Logs the window in and waits for its playing screen. A login answered after the 72 ticks
    the program waits for it (one sent in the pause between deals, on a slow share) leaves "Sorry,
    no server running."; as a player would, the test then presses a key and logs in again."""
    player.find_window(30)
    for _ in range(3):
        before = len(recs())
        if not display.log_in(name.decode(), lambda: any(
                s == name and b == only(LOGIN) for _, s, _, b in recs()[before:])):
            raise Failure(f"the player's window sent no login as {name!r}")
        if holds_within(8, lambda: player.screenshot().shows(PLAYING_SCREEN), interval=0.2):
            return
        player.key("Return")
    raise Failure(f"the player's window logged in as {name!r} three times and never got to the "
                  "playing screen")


# ---- Links in the swap file's place

USERS_BYTES = b"# the user's own shell start-up file\nexport PATH=$HOME/bin:$PATH\n"


class UsersFile:
    """A file of the user's outside the game directory: its bytes and its mode must stay."""

    def __init__(self, path):
        self.path = path
        path.write_bytes(USERS_BYTES)
        os.chmod(path, 0o600)

    def problems(self):
        got, mode = self.path.read_bytes(), os.stat(self.path).st_mode & 0o7777
        out = []
        if got.startswith(USERS_BYTES) and got != USERS_BYTES:
            out.append(f"the user's file {self.path} was appended to: "
                       f"{got[len(USERS_BYTES):][:160]!r}")
        elif got != USERS_BYTES:
            out.append(f"the user's file {self.path} was changed: {got[:160]!r}")
        if mode != 0o600:
            out.append(f"the user's file {self.path} has the mode {mode:o} instead of 600")
        return out


class NeverMade:
    """Where a dangling link points: nothing may appear there."""

    def __init__(self, path):
        self.path = path

    def problems(self):
        if not os.path.lexists(self.path):
            return []
        st = os.lstat(self.path)
        return [f"the link's target {self.path} was made, mode {st.st_mode & 0o7777:o}, "
                f"{st.st_size} bytes"]


def link_to_users_file(at, home):
    target = UsersFile(home / ".bashrc")
    os.symlink(target.path, at)
    return target


def dangling_link(at, home):
    os.symlink(home / ".bash_profile", at)
    return NeverMade(home / ".bash_profile")


def hard_link_to_users_file(at, home):
    target = UsersFile(home / ".bashrc")
    os.link(target.path, at)
    return target


# (what, how the link is made at a name, what the sentence says, the window tried too)
LINKS = [("a symbolic link to a file of the user's", link_to_users_file, LINK, True),
         ("a dangling symbolic link", dangling_link, LINK, False),
         ("a hard link to a file of the user's", hard_link_to_users_file, HARD, False)]


def open_dir(path):
    """A game directory anybody may write, as docs/running.md allows."""
    path.mkdir()
    os.chmod(path, 0o777)
    return path


def links_at_start(bindir, work, term, display, cleanup, problems):
    """Every case with every program, each in a directory of its own, all at once."""
    checks = []  # (case, program, judge(deadline) -> problems, the target)
    players = []
    for n, (what, make, phrase, window) in enumerate(LINKS):
        def place(program):
            game, home = open_dir(work / f"start{n}-{program}"), work / f"home{n}-{program}"
            home.mkdir()
            return game, make(game / SWAP, home)
        game, target = place("server")
        server = ServerInTerminal(term, bindir, game, f"start{n}", work)
        server.answer("n")
        checks.append((what, "the server", lambda d, s=server, p=phrase: s.failure(p, d), target))
        for program, argv in (("kalvor-bot", [bindir / "kalvor-bot", "1", "--name", "lb"]),
                              ("kalvor-swap follow", [bindir / "kalvor-swap", "follow", "ALL"]),
                              ("kalvor-swap send",
                               [bindir / "kalvor-swap", "send", "lb", "ALL", A_LINE])):
            game, target = place(program.replace(" ", "-"))
            proc = Process(argv, game, work, f"start{n}-{program.replace(' ', '-')}")
            cleanup.add(proc.kill)
            checks.append((what, program, lambda d, p=proc, f=phrase: tool_failure(p, f, d),
                           target))
        if window and display:
            game, target = place("window")
            player = start_window(bindir, display, game, work, f"start{n}-window", cleanup)
            players.append(player)
            try_to_log_in(player, "lw", time.monotonic() + 25)
            checks.append((what, "the player's window",
                           lambda d, p=player, f=phrase: window_failure(p, f, d), target))
    deadline = time.monotonic() + 20
    for what, program, judge, target in checks:
        found = judge(deadline) + target.problems()
        problems.extend(f"{what} at start, {program}: {p}" for p in found)
        if not found:
            print(f"{what} at start: {program} ended as a swap-file failure, the target untouched")
    for player in players:
        player.stop()  # one left open would take the next window's keys


def own_file_mode(bindir, work, term, cleanup, problems):
    """No link: the file a program makes itself in a 0777 directory is open to everybody (0666),
    whatever the umask (077 here)."""
    made = []
    game = open_dir(work / "own-server")
    server = ServerInTerminal(term, bindir, game, "own", work)
    server.answer("n")
    server.dealing()
    made.append(("the server", game))
    game = open_dir(work / "own-send")
    sender = Process([bindir / "kalvor-swap", "send", "lb", "ALL", A_LINE], game, work,
                     "own-send")
    sender.wait(20)
    made.append(("kalvor-swap send", game))
    for program, game in made:
        if not os.path.isfile(game / SWAP) or os.path.islink(game / SWAP):
            problems.append(f"{program} made no kalvor.swp in a fresh 0777 directory")
        elif os.stat(game / SWAP).st_mode & 0o7777 != 0o666:
            problems.append(f"{program} made kalvor.swp with the mode "
                            f"{os.stat(game / SWAP).st_mode & 0o7777:o} in a 0777 directory, "
                            "not 0666")
    if sender.proc.returncode != 0:
        problems.append(f"kalvor-swap send in a fresh directory ended with "
                        f"{sender.proc.returncode}: {sender.err()}")
    term.keys("own", "Escape", "x")
    print("no link: the kalvor.swp the server and kalvor-swap send made is open like its "
          "directory")


def links_during_game(bindir, work, term, display, cleanup, problems):
    """A game in each case's directory, all at once; then the link renamed over kalvor.swp."""
    games = []
    for n, (what, make, phrase, window) in enumerate(LINKS):
        game, home = open_dir(work / f"game{n}"), work / f"home-game{n}"
        home.mkdir()
        server = ServerInTerminal(term, bindir, game, f"game{n}", work)
        server.answer("n")
        games.append((n, what, make, phrase, window, game, home, server))
    ready = []
    for n, what, make, phrase, window, game, home, server in games:
        server.dealing()
        bot = Process([bindir / "kalvor-bot", "1", "--name", f"gb{n}", "--seed", "3"], game, work,
                      f"bot-game{n}")
        cleanup.add(bot.kill)
        listener = follower(bindir, game, work, "ALL", name=f"follow-game{n}")
        cleanup.add(listener.kill)
        player = None
        if window and display:
            wait_for(f"the bot's login in the game of {what}", lambda: any(
                s == SERVER and kind(b) == LOGIN_ACCEPTED
                for _, s, _, b in tail(game / SWAP, 0)), 60)
            player = start_window(bindir, display, game, work, f"window-game{n}", cleanup)
            log_window_in(display, player, b"lw", lambda g=game: tail(g / SWAP, 0))
        ready.append((n, what, make, phrase, game, home, server, bot, listener, player))
    for n, what, make, phrase, game, home, server, bot, listener, player in ready:
        names = {f"gb{n}1".encode()} | ({b"lw"} if player else set())
        wait_for(f"everybody's login in the game of {what}",
                 lambda: names <= {t for _, s, t, b in tail(game / SWAP, 0)
                                   if s == SERVER and kind(b) == LOGIN_ACCEPTED}, 60)
    checks = []
    for n, what, make, phrase, game, home, server, bot, listener, player in ready:
        target = make(game / "link.tmp", home)
        os.rename(game / "link.tmp", game / SWAP)
        sender = Process([bindir / "kalvor-swap", "send", "lb", "ALL", A_LINE], game, work,
                         f"send-game{n}")
        checks.append((what, target, [
            ("the server", lambda d, s=server, p=phrase: s.failure(p, d)),
            ("kalvor-bot", lambda d, b=bot, p=phrase: tool_failure(b, p, d)),
            ("kalvor-swap follow", lambda d, lis=listener, p=phrase: tool_failure(lis, p, d)),
            ("kalvor-swap send", lambda d, snd=sender, p=phrase: tool_failure(snd, p, d))]
            + ([("the player's window", lambda d, pl=player, p=phrase: window_failure(pl, p, d))]
               if player else [])))
    deadline = time.monotonic() + 20
    for what, target, judges in checks:
        for program, judge in judges:
            found = judge(deadline)
            problems.extend(f"{what} renamed over kalvor.swp during a game, {program}: {p}"
                            for p in found)
            if not found:
                print(f"{what} renamed over kalvor.swp during a game: {program} ended as a "
                      "swap-file failure")
        problems.extend(f"{what} renamed over kalvor.swp during a game: {p}"
                        for p in target.problems())


@SCENARIOS.add("links", test="hostile_share_links")
def scenario_links(bindir):
    need_programs(bindir, "server", "kalvor-bot", "kalvor-swap")
    need_tools("tmux")
    os.umask(0o077)  # the careful user of the issue: nothing of theirs open to others
    work = scratch("links")
    problems = []
    with Cleanup() as cleanup:
        display = display_or_none(bindir, cleanup)
        term = Terminal(work)
        cleanup.add(term.close)
        own_file_mode(bindir, work, term, cleanup, problems)
        links_at_start(bindir, work, term, display, cleanup, problems)
        links_during_game(bindir, work, term, display, cleanup, problems)
    if problems:
        raise Failure(f"{len(problems)} problems:\n  " + "\n  ".join(problems))


# ---- A game with everybody in it, for the hole, the flood and the hanging share

class Party:
    """A game in game_dir, everybody playing: the server in the terminal, two kalvor-bot players
    that answer within 3 s of a deal, a kalvor-swap follow listener for ALL and, given a display,
    the player's window logged in as "win". `path` is the swap file as the test reads it (on the
    host, for a game on a mount)."""

    def __init__(self, bindir, cleanup, game_dir, path, work, display):
        self.path = path
        self.term = Terminal(work)
        cleanup.add(self.term.close)
        self.listener = follower(bindir, game_dir, work, "ALL")
        cleanup.add(self.listener.kill)
        self.server = ServerInTerminal(self.term, bindir, game_dir, "server", work)
        self.server.answer("n")
        self.server.dealing()
        self.bots = Process([bindir / "kalvor-bot", "2", "--name", "hb", "--seed", "9",
                             "--think", "3"], game_dir, work, "bots")
        cleanup.add(self.bots.kill)
        self.players = [b"hb1", b"hb2"]
        self.window = None
        self.wait("the bots logged in",
                  lambda: all(self.told(p, LOGIN_ACCEPTED) for p in self.players), 60)
        if display:
            self.window = start_window(bindir, display, game_dir, work, "window", cleanup)
            log_window_in(display, self.window, b"win", self.recs)
            self.players.append(b"win")

    def recs(self, since=0):
        return tail(self.path, since)

    def told(self, name, wanted, since=0):
        return any(s == SERVER and t == name and kind(b) == wanted
                   for _, s, t, b in self.recs(since))

    def members(self):
        """(what, pid, gone(), exit code once gone, the code a SIGTERM gives) of every program."""
        out = [("the server", self.server.pid, self.server.gone,
                lambda: self.term.exit_code(self.server.name), 128 + signal.SIGTERM),
               ("kalvor-bot", self.bots.proc.pid, lambda: not self.bots.alive(),
                lambda: self.bots.proc.returncode, 0),
               ("kalvor-swap follow", self.listener.proc.pid, lambda: not self.listener.alive(),
                lambda: self.listener.proc.returncode, 0)]
        if self.window:
            process = self.window.process
            out.append(("the player's window", process.pid, lambda: process.poll() is not None,
                        lambda: process.returncode, 0))
        return out

    def failure_problems(self, phrase, ended, when):
        """What is wrong with how the programs named in `ended` ended, as swap-file failures
        that found `phrase`."""
        deadline = time.monotonic() + 8
        judges = {"the server": lambda: self.server.failure(phrase, deadline),
                  "kalvor-bot": lambda: tool_failure(self.bots, phrase, deadline),
                  "kalvor-swap follow": lambda: tool_failure(self.listener, phrase, deadline),
                  "the player's window": lambda: window_failure(self.window, phrase, deadline)}
        return [f"{when}: {p}" for what, judge in judges.items() if what in ended
                for p in judge()]

    def check_alive(self):
        for what, _, gone, code, _ in self.members():
            if gone():
                raise Failure(f"{what} ended with {code()}")

    def wait(self, what, condition, timeout):
        def probe():
            self.check_alive()
            return condition()
        return wait_for(what, probe, timeout, lambda: "\n".join(
            f"  {o}: {s!r} -> {t!r}: {b!r}" for o, s, t, b in self.recs()[-12:]), interval=0.2)


def sigterm_all(members, patience=20.0, meanwhile=None):
    """SIGTERM to every program at once; the seconds each took to be gone (missing: still there
    after `patience` s). meanwhile(elapsed) runs at every look, e.g. to let a hung share go."""
    for _, pid, _, _, _ in members:
        os.kill(pid, signal.SIGTERM)
    sent, took = time.monotonic(), {}
    while len(took) < len(members) and time.monotonic() - sent < patience:
        for what, _, gone, _, _ in members:
            if what not in took and gone():
                took[what] = time.monotonic() - sent
        if meanwhile:
            meanwhile(time.monotonic() - sent)
        time.sleep(0.01)
    return took


def judge_sigterm(members, took, when, patience=20.0):
    """The problems with how the programs took the SIGTERM, and a line with the times."""
    problems = []
    for what, _, _, code, want in members:
        if what not in took:
            problems.append(f"{when}: {what} was still running {patience:.0f} s after SIGTERM")
        elif took[what] > SIGNAL_BOUND:
            problems.append(f"{when}: {what} took {took[what]:.2f} s to end after SIGTERM")
        elif code() != want:
            problems.append(f"{when}: SIGTERM ended {what} with {code()}, not {want}")
    print(f"{when}: SIGTERM answered by " + ", ".join(
        f"{what} in {took[what]:.2f} s" if what in took else f"{what} not at all"
        for what, *_ in members))
    return problems


def read_after(party, mark, when):
    """The records written after `mark` are read and answered in time for the game: a newcomer's
    login within a player's wait for it (the server), a chat line within a deal's time (the
    listener), and every player's answer to the next deal's roll call within that deal, so that
    it keeps its seat. The problems, and a line with the times."""
    started = time.monotonic()
    send(party.path, b"late", SERVER, only(LOGIN))
    line = chat(b"the honest chat line after it")
    send(party.path, b"honest", ALL, line)
    heard = b"honest\t" + line + b"\n"
    seen, missed = {}, set()

    def look():
        now = time.monotonic() - started
        recs = party.recs(mark)
        if "login" not in seen and any(s == SERVER and t == b"late" and kind(b) == LOGIN_ACCEPTED
                                       for _, s, t, b in recs):
            seen["login"] = now
        if "chat" not in seen and heard in party.listener.out():
            seen["chat"] = now
        broadcasts = [i for i, (_, s, t, b) in enumerate(recs)
                      if (s, t) == (SERVER, ALL) and kind(b) in (DEAL, POSSIBLE_ANSWER)]
        deal = next((i for i in broadcasts if kind(recs[i][3]) == DEAL), None)
        if deal is not None:
            seen.setdefault("deal", now)
            over = next((i for i in broadcasts
                         if i > deal and kind(recs[i][3]) == POSSIBLE_ANSWER), None)
            during = recs[deal:over]
            for p in party.players:
                if p in seen or p in missed:
                    continue
                if any(s == SERVER and t == p and kind(b) == STANDING for _, s, t, b in during):
                    seen[p] = now
                elif over is not None:
                    missed.add(p)
        return all(k in seen for k in ("login", "chat")) and \
            all(p in seen or p in missed for p in party.players)

    # The next deal comes once the current one is over: at most a deal (60 s) and its pause.
    holds_within(75, lambda: party.check_alive() or look(), interval=0.1)
    problems = []
    if "login" not in seen:
        problems.append(f"{when}: the server never answered a login written after it")
    elif seen["login"] > LOGIN_BOUND:
        problems.append(f"{when}: the server answered a login written after it {seen['login']:.1f}"
                        " s late")
    if "chat" not in seen:
        problems.append(f"{when}: kalvor-swap follow never printed a chat line written after it")
    elif seen["chat"] > DEAL_TIME:
        problems.append(f"{when}: kalvor-swap follow printed a chat line written after it "
                        f"{seen['chat']:.1f} s late")
    for p in party.players:
        if p not in seen:
            problems.append(f"{when}: {p.decode()} did not answer the next deal's roll call while "
                            "the deal was on (it loses its seat)")
    print(f"{when}: " + ", ".join(f"{k if isinstance(k, str) else k.decode()} after "
                                  f"{v:.2f} s" for k, v in seen.items()))
    return problems


def harm_then_signal(bindir, harm, prefix):
    """A party; the harm; what is written after it read and answered; the harm again, and a
    SIGTERM while the programs would be in the middle of it. harm(path) gives the offset where
    the records after it begin."""
    need_programs(bindir, "server", "kalvor-bot", "kalvor-swap")
    need_tools("tmux")
    work = scratch(prefix)
    game = work / "game"
    game.mkdir()
    with Cleanup() as cleanup:
        display = display_or_none(bindir, cleanup)
        party = Party(bindir, cleanup, game, game / SWAP, work, display)
        problems = read_after(party, harm(party.path), f"after the {prefix}")
        party.check_alive()
        harm(party.path)
        time.sleep(1.0)  # every program has polled since: each is in the middle of it
        members = party.members()
        problems += judge_sigterm(members, sigterm_all(members), f"in the {prefix}")
    if problems:
        raise Failure(f"{len(problems)} problems:\n  " + "\n  ".join(problems))


def hole(path):
    size = os.stat(path).st_size
    try:
        os.truncate(path, size + HOLE)
    except OSError as e:
        raise Skip(f"the file system refuses a file of {(size + HOLE) >> 30} GiB: {e}") from None
    if os.stat(path).st_blocks * 512 > size + 2**30:
        os.truncate(path, size)
        raise Skip("the file system does not keep a hole sparse")
    return size + HOLE


def flood(path):
    lines = b"".join(record(b"flooder", ALL,
                            chat(b"line %06d of the flood, to everybody at once" % n))
                     for n in range(FLOOD))
    before = os.stat(path).st_size
    append(path, lines)
    if os.stat(path).st_size < before + len(lines):
        raise Failure("the flood did not go in one write")
    return os.stat(path).st_size


@SCENARIOS.add("hole", test="hostile_share_hole")
def scenario_hole(bindir):
    harm_then_signal(bindir, hole, "hole")


@SCENARIOS.add("flood", test="hostile_share_flood")
def scenario_flood(bindir):
    harm_then_signal(bindir, flood, "flood")


# ---- A share that hangs

def share(bindir, cleanup):
    """sshd and one sshfs mount of a scratch directory: (work, the directory, the mount, sshd)."""
    need_programs(bindir, "server", "kalvor-bot", "kalvor-swap", "kalvor")
    check_fuse()
    need_tools("sshfs", "ssh", "ssh-keygen", "tmux", "Xvfb", "xdotool", "import")
    sshd = find_sshd()
    work = scratch("hung")
    data, at = work / "shared", work / "mount"
    data.mkdir()
    at.mkdir()
    ssh = SshServer(sshd, work)
    cleanup.add(ssh.stop)
    mount(ssh, data, at, GAME_OPTIONS)
    cleanup.add(unmount, at)
    return work, data, at, ssh


def party_on_share(bindir, cleanup):
    """share()'s, and a Party on the mount with the player's window in it."""
    work, data, at, ssh = share(bindir, cleanup)
    display = Display(800, 600)
    cleanup.add(display.close)
    return work, data, at, ssh, Party(bindir, cleanup, at, data / SWAP, work, display)


def serving(ssh):
    """The processes that serve the mount: sshd's descendants (a session, in which the SFTP
    server runs)."""
    found = descendants(ssh.proc.pid)
    if not found:
        raise Failure("no sshd session serves the mount")
    return found


class Hang:
    """The share made to hang: its SFTP server stopped, until go_on(). A chat line written through
    the mount (`poke`, the swap file there) just before makes every program's next poll read the
    file, so that each meets the hang."""

    def __init__(self, ssh, cleanup, poke):
        send(poke, b"poke", ALL, chat(b"a line just before the share hangs"))
        self.pids = serving(ssh)
        for pid in self.pids:
            os.kill(pid, signal.SIGSTOP)
        self.at = time.monotonic()
        cleanup.add(self.go_on)

    def go_on(self):
        for pid in self.pids:
            try:
                os.kill(pid, signal.SIGCONT)
            except ProcessLookupError:
                pass
        self.pids = []


def waiting_on_share(members):
    """The programs with a thread waiting for the share's answer (a FUSE request)."""
    def waits(pid):
        try:
            return any(Path(f"/proc/{pid}/task/{tid}/wchan").read_text() == "request_wait_answer"
                       for tid in os.listdir(f"/proc/{pid}/task"))
        except OSError:
            return False
    return [what for what, pid, *_ in members if waits(pid)]


def answer_line_ink(shot):
    """How many white (typed) frame pixels the answer line holds."""
    return shot.count(15, 60, 270, 444, 280)


@SCENARIOS.add("hung_share", test="hostile_share_hung_share", env=[NO_LEAK_CHECK])
def scenario_hung_share(bindir):
    problems = []
    with Cleanup() as cleanup:
        work, data, at, ssh, party = party_on_share(bindir, cleanup)
        server, window = party.server, party.window

        # A deal with the window in it, and time left: it runs on while the window does not answer.
        def playing():
            deals = [b for _, s, t, b in party.recs()
                     if (s, t) == (SERVER, ALL) and kind(b) == DEAL]
            return (deals and read_deal(deals[-1]).players == 3
                    and (server.limit_time() or 0) >= 30)
        party.wait("a deal with the window in it and 30 s left", playing, 90)
        window.wait_screen("the answer line open", lambda s: s.count(5, 455, 270, 465, 280) > 50)
        ink = answer_line_ink(window.screenshot())

        hang = Hang(ssh, cleanup, at / SWAP)
        time.sleep(1.0)  # every program's next poll is in the hang
        shown = server.limit_time()
        if not holds_within(3, lambda: server.limit_time() != shown, interval=0.1):
            problems.append(f"while the share hung, the server's time display stood at {shown} "
                            "for 3 s")
        window.type("12")
        if not holds_within(3, lambda: answer_line_ink(window.screenshot()) > ink, interval=0.1):
            problems.append("while the share hung, the window showed no typed characters for 3 s")
        time.sleep(max(0.0, hang.at + 5 - time.monotonic()))
        gone = [what for what, _, ended, _, _ in party.members() if ended()]
        hang.go_on()
        if gone:
            problems.append(f"a hang of 5 s ended {', '.join(gone)}")
            raise Failure("\n  ".join(problems))
        print(f"the share hung 5 s (the server's time display showed {shown} at its start); "
              f"{len(problems)} problems while it hung")

        # The game goes on: the window's answer typed in the hang, and a bot's next one, judged.
        mark = os.stat(data / SWAP).st_size
        window.key("Return")
        try:
            party.wait("the window's answer judged after the hang",
                       lambda: party.told(b"win", WRONG, mark), 15)
            party.wait("a bot's answer judged after the hang",
                       lambda: (party.told(b"hb1", RIGHT, mark)
                                or party.told(b"hb2", RIGHT, mark)), 75)
            print("after the hang the window's answer and a bot's were judged")
        except Failure as e:
            problems.append(f"after the hang: {e}")

        # Hung again: SIGTERM ends every program, the share still hanging (it goes on after 6 s,
        # to see how long a program that is not gone by then waits for it).
        hang = Hang(ssh, cleanup, at / SWAP)
        time.sleep(1.0)
        members = party.members()
        print("in a hung share, waiting for its answer at SIGTERM: "
              + (", ".join(waiting_on_share(members)) or "none"))
        closed = []

        def meanwhile(elapsed):
            if not closed and not window.x("search", "--onlyvisible", "--name", "^Kalvor$",
                                           check=False).split():
                closed.append(elapsed)
            if elapsed > 6:
                hang.go_on()
        took = sigterm_all(members, meanwhile=meanwhile)
        problems += judge_sigterm(members, took, "in a hung share")
        print(f"in a hung share: the player's window was closed after {closed[0]:.2f} s"
              if closed else "in a hung share: the player's window stayed open")
    if problems:
        raise Failure(f"{len(problems)} problems:\n  " + "\n  ".join(problems))


@SCENARIOS.add("long_hang", test="hostile_share_long_hang", env=[NO_LEAK_CHECK])
def scenario_long_hang(bindir):
    problems = []
    with Cleanup() as cleanup:
        work, data, at, ssh, party = party_on_share(bindir, cleanup)
        members = party.members()
        hang = Hang(ssh, cleanup, at / SWAP)
        took, looked = {}, []

        def all_gone():
            for what, _, gone, _, _ in members:
                if what not in took and gone():
                    took[what] = time.monotonic() - hang.at
            if not looked and time.monotonic() - hang.at > 3:
                looked.append(waiting_on_share(members))
                print("3 s into the hang, waiting for its answer: " + (", ".join(looked[0])
                                                                       or "none"))
            return len(took) == len(members)
        # A hang of 10 s is a failure; the programs end within a second of it.
        holds_within(HUNG_FOR_GOOD, all_gone)
        hang.go_on()
        print("a share hung for good: " + ", ".join(
            f"{w} ended after {took[w]:.1f} s" if w in took else f"{w} did not end"
            for w, *_ in members))
        # Due: 10 s after the call that hangs, which a poll begins within 0.55 s of the stop and
        # which a poll or so later is found late; then the program's end; the window shows the
        # sentence for 5 s before it closes, and the server makes no call in its 3 s pause
        # between deals, where the 10 s may run out.
        extra = {"the player's window": 5, "the server": 3}
        due = {what: 10 + 2 * 0.55 + SIGNAL_BOUND + extra.get(what, 0) for what, *_ in members}
        problems += [f"{what} ended {took[what]:.1f} s into the hang, not within a second of "
                     f"the failure due at 10 s" for what in took if took[what] > due[what]]
        problems += [f"{what} was still running {HUNG_FOR_GOOD:.0f} s into the hang"
                     for what, *_ in members if what not in took]
        # What each said, once the share went on.
        problems += party.failure_problems(SWAP, took, "a share hung for good")
    if problems:
        raise Failure(f"{len(problems)} problems:\n  " + "\n  ".join(problems))


def alive(pid):
    try:
        state = Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]
    except OSError:
        return False
    return state != "Z"


@SCENARIOS.add("gateway_hang", test="hostile_share_gateway_hang", env=[NO_LEAK_CHECK])
def scenario_gateway_hang(bindir):
    """The browsers' gateway on a share that hangs: its page answered at once, SIGTERM ends it
    within a second, it leaves no process behind and its port free."""
    need_programs(bindir, "kalvor-web")
    problems = []
    with Cleanup() as cleanup:
        work, data, at, ssh = share(bindir, cleanup)
        gw = GatewayOnShare(bindir, at, work, cleanup)
        gateway, port = gw.proc, gw.port
        time.sleep(0.5)
        helpers = descendants(gateway.pid)

        hang = Hang(ssh, cleanup, at / SWAP)
        time.sleep(1.5)  # its looks at the file are in the hang
        answer, took_page = gw.page()
        if not answer.startswith(b"HTTP/1.1 200") or took_page > 0.5:
            problems.append(f"in the hang, the page was answered {answer[:20]!r} "
                            f"after {took_page:.2f} s")
        start = time.monotonic()
        gateway.send_signal(signal.SIGTERM)
        try:
            gateway.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass
        took = time.monotonic() - start
        if gateway.poll() is None or took > SIGNAL_BOUND:
            problems.append(f"SIGTERM in a hung share: kalvor-web ended after {took:.2f} s"
                            if gateway.poll() is not None else
                            "SIGTERM in a hung share: kalvor-web did not end in 5 s")
        # A helper in a call the share has taken cannot end before the share answers (the
        # kernel waits that out even for SIGKILL); it holds nothing of the gateway's.
        try:
            with socket.socket() as probe:
                probe.bind(("127.0.0.1", port))
        except OSError as e:
            problems.append(f"its port {port} is not free after it ended: {e}")
        stuck = [p for p in helpers if alive(p)]
        hang.go_on()
        holds_within(1.0, lambda: not any(alive(p) for p in helpers))
        left = [p for p in helpers if alive(p)]
        if left:
            problems.append(f"kalvor-web left {len(left)} processes behind once the share "
                            f"answered: {left}")
        print(f"{len(stuck)} helper(s) in the share's call until it answered")
        print(f"in a hung share the page was answered in {took_page * 1000:.0f} ms and SIGTERM "
              f"ended kalvor-web in {took:.2f} s, its {len(helpers)} helper(s) with it")
    if problems:
        raise Failure(f"{len(problems)} problems:\n  " + "\n  ".join(problems))


# ---- A helper that does not answer, in every program; the gateway through a long partition

HELPER = "kalvor-swap-io"  # the name a program's swap-file helper takes
HELPER_ENDED = "the process that reads and writes it for the program has ended"
# A helper stopped before it took a job up says so; one stopped inside a call looks like a file
# system that does not answer: either sentence ends so.
NOT_ANSWERED = "has not answered for 10 seconds"
NOT_ANSWERING = "the room's file is not answering; your answer waits"
PAGE_BOUND = 0.5  # a page request "answered at once", on a loaded machine
TOLD_BOUND = 4.0  # the gateway tells after 2 s of silence, at a look once a second
RIDE_OUT = 10.0  # the programs' ride-out bound, in seconds
PARTITION = 14.0  # seconds the share hangs in gateway_partition: beyond the 10 s ride-out bound
CHAT_GAP = 2.6  # a browser's chat lines come at least 2.5 s apart


class GatewayOnShare:
    """kalvor-web playing in `game` (on the mount) with stand-in page files; its output kept in
    `work`, off the share (a log on a share that hangs would hold the gateway up)."""

    def __init__(self, bindir, game, work, cleanup, name="gateway"):
        page = dummy_page(work / f"{name}-page")
        self.out, self.err = work / f"{name}.out", work / f"{name}.err"
        self.proc = subprocess.Popen(
            [str(Path(bindir) / "kalvor-web"), "--dir", str(game), "--listen", "127.0.0.1:0",
             "--page", str(page)], stdin=subprocess.DEVNULL, stdout=open(self.out, "wb"),
            stderr=open(self.err, "wb"))
        cleanup.add(lambda: self.proc.poll() is None and (self.proc.kill(), self.proc.wait()))
        found = wait_for("kalvor-web's address", lambda: self.proc.poll() is not None or re.search(
            rb"127\.0\.0\.1:(\d+)/", self.out.read_bytes()), 10, self.stderr)
        if self.proc.poll() is not None:
            raise Failure(f"kalvor-web did not start: {self.stderr()}")
        self.port = int(found.group(1))

    def stderr(self):
        return read_bytes(self.err).decode(errors="replace")

    def page(self):
        """The first bytes of the answer to a request for the page, and the seconds it took."""
        start = time.monotonic()
        try:
            with socket.create_connection(("127.0.0.1", self.port), timeout=3) as c:
                c.sendall(f"GET / HTTP/1.1\r\nHost: 127.0.0.1:{self.port}\r\n"
                          "Connection: close\r\n\r\n".encode())
                answer = c.recv(64)
        except OSError as e:
            answer = f"({e})".encode()
        return answer, time.monotonic() - start

    def page_problems(self, when):
        answer, took = self.page()
        if answer.startswith(b"HTTP/1.1 200") and took <= PAGE_BOUND:
            return []
        return [f"{when}, the gateway answered the page {answer[:20]!r} after {took:.2f} s"]


def helpers_of(pid):
    """The swap-file helpers among pid's descendants."""
    found = []
    for p in descendants(pid):
        try:
            if Path(f"/proc/{p}/comm").read_text().strip() == HELPER:
                found.append(p)
        except OSError:
            pass
    return found


def heard(ws, wanted, timeout):
    """The seconds until the browser hears a message for which wanted(kind, payload) holds;
    None when it does not within timeout. Others it hears meanwhile are passed over."""
    start = time.monotonic()
    while (left := timeout - (time.monotonic() - start)) > 0:
        try:
            kind, payload = ws.receive(timeout=left)
        except (socket.timeout, TimeoutError):
            return None
        if wanted(kind, payload):
            return time.monotonic() - start
    return None


def told(ws, phrase, timeout):
    """The seconds until the browser is told `phrase` (a text message), or None."""
    return heard(ws, lambda kind, payload: kind == 1 and phrase.encode() in payload, timeout)


def hears(ws, wanted, timeout):
    """Whether the browser hears the record `wanted` within timeout s."""
    return heard(ws, lambda kind, payload: kind == 2 and payload == wanted, timeout) is not None


def once_each(path, since, sent, when):
    """The problems with the records `sent` (sender, recipient, body) in the file from `since`:
    each written exactly once, each sender's in the order sent."""
    got = [(s, t, b) for _, s, t, b in tail(path, since)]
    problems = [f"{when}: {s.decode()}'s {b!r} was written {got.count((s, t, b))} times"
                for s, t, b in sent if got.count((s, t, b)) != 1]
    for sender in {s for s, _, _ in sent}:
        mine = [r for r in sent if r[0] == sender]
        if [r for r in got if r in mine] != mine and not problems:
            problems.append(f"{when}: {sender.decode()}'s records were written out of order")
    return problems


def ended_times(members, since, took, until):
    """Notes in took the seconds from `since` at which each member is gone, until until()."""
    while not until() and len(took) < len(members):
        for what, _, gone, _, _ in members:
            if what not in took and gone():
                took[what] = time.monotonic() - since
        time.sleep(0.02)


def helper_fault(bindir, sig):
    """A game on the share, everybody in it, and a gateway with a browser in a directory beside
    it; then every program's helper killed or stopped at once. Each program ends as a swap-file
    failure with its sentence within the bound; the gateway answers its page at once, tells its
    browser, and writes what the browser sends once its helper answers again: a fresh one after a
    kill, and after a stop one that replaces the stopped helper at the ride-out bound (the
    gateway's own is never continued)."""
    need_programs(bindir, "kalvor-web")
    killed = sig == signal.SIGKILL
    phrase = HELPER_ENDED if killed else NOT_ANSWERED
    problems = []
    with Cleanup() as cleanup:
        work, data, at, ssh, party = party_on_share(bindir, cleanup)
        (data / "web").mkdir()
        web = data / "web" / SWAP
        gw = GatewayOnShare(bindir, at / "web", work, cleanup)
        alice = log_in(gw, data / "web", b"alice")
        cleanup.add(alice.close)
        members = party.members()
        helpers = {what: helpers_of(pid) for what, pid, *_ in members}
        helpers["kalvor-web"] = helpers_of(gw.proc.pid)
        for what, pids in helpers.items():
            if len(pids) != 1:
                raise Failure(f"{what} has {len(pids)} swap-file helpers, not one: {pids}")
        stopped = [p for pids in helpers.values() for p in pids]
        (gateway_helper,) = helpers["kalvor-web"]

        def go_on():
            for p in stopped:
                if p == gateway_helper and not killed:
                    continue  # stopped for good: the gateway replaces it
                try:
                    os.kill(p, signal.SIGCONT)
                except ProcessLookupError:
                    pass
        cleanup.add(go_on)

        took, judged = {}, []
        at_fault = time.monotonic()
        for p in stopped:
            os.kill(p, sig)
        replaced = None if killed else HelperReplaced(gw, gateway_helper, at_fault)
        watcher = threading.Thread(target=ended_times,
                                   args=(members, at_fault, took, lambda: judged))
        watcher.start()
        how = "killed" if killed else "stopped"

        # The gateway: its page at once, its browser told, the browser's record kept.
        problems += gw.page_problems(f"its helper just {how}")
        first = record(b"alice", ALL, chat(b"sent while the helper was " + how.encode()))
        alice.send(first)
        said = told(alice, HELPER_ENDED if killed else NOT_ANSWERING, TOLD_BOUND)
        if said is None:
            problems.append(f"the gateway's helper {how}: its browser was not told within "
                            f"{TOLD_BOUND:.0f} s")
        problems += gw.page_problems(f"its helper {how} and the browser told")

        # The game's programs: each a failure within the bound.
        extra = {"the player's window": 5, "the server": 3}
        wait = 2 * 0.55 + SIGNAL_BOUND + (0 if killed else 10)
        due = {what: wait + extra.get(what, 0) for what, *_ in members}
        holds_within(max(due.values()) + 5, lambda: len(took) == len(members))
        judged.append(True)
        watcher.join()
        print(f"every helper {how}: " + ", ".join(
            f"{w} ended after {took[w]:.1f} s" if w in took else f"{w} did not end"
            for w, *_ in members) + (f"; the gateway's browser told after {said:.2f} s"
                                     if said is not None else ""))
        problems += [f"helper {how}: {what} ended {took[what]:.1f} s after, not within "
                     f"{due[what]:.1f} s" for what in took if took[what] > due[what]]
        problems += [f"helper {how}: {what} was still running" for what, *_ in members
                     if what not in took]
        problems += party.failure_problems(phrase, took, f"helper {how}")

        # The gateway goes on: what the browser sent is written once, and it reads and writes on.
        if gw.proc.poll() is not None:
            problems.append(f"the gateway ended with {gw.proc.returncode}")
        else:
            if replaced is not None:
                problems += replaced.problems()
            go_on()
            time.sleep(CHAT_GAP)
            second = record(b"alice", ALL, chat(b"sent once the helper was back"))
            alice.send(second)
            sent = [split(first), split(second)]
            holds_within(5, lambda: all(r in [x[1:] for x in tail(web, 0)] for r in sent))
            problems += once_each(web, 0, sent, f"the gateway's helper {how}")
            line = record(SERVER, ALL, chat(b"the server after the helper"))
            append(web, line)
            if not hears(alice, line, 5):
                problems.append(f"the gateway's helper {how}: its browser did not hear a record "
                                "written after")
    if problems:
        raise Failure(f"{len(problems)} problems:\n  " + "\n  ".join(problems))


class HelperReplaced(threading.Thread):
    """Watches a gateway whose helper was stopped for good: when a fresh one alone takes its
    place (the stopped one ended), which is due at the ride-out bound."""

    DUE = RIDE_OUT + SIGNAL_BOUND

    def __init__(self, gw, old, since):
        super().__init__(daemon=True)
        self.gw, self.old, self.since, self.took, self.seen = gw, old, since, None, []
        self.start()

    def run(self):
        while self.took is None and time.monotonic() < self.since + self.DUE + 10:
            self.seen = helpers_of(self.gw.proc.pid)
            if len(self.seen) == 1 and self.old not in self.seen:
                self.took = time.monotonic() - self.since
            time.sleep(0.05)

    def problems(self):
        self.join()
        if self.took is None:
            return [f"its helper stopped for good, the gateway had the helpers {self.seen} (the "
                    f"stopped one {self.old}), not one fresh one, {self.DUE + 10:.0f} s after"]
        print(f"the gateway's stopped helper replaced after {self.took:.1f} s")
        return [f"its helper stopped for good, the gateway replaced it after {self.took:.1f} s, "
                f"not within {self.DUE:.0f} s"] if self.took > self.DUE else []


def split(rec):
    """(sender, recipient, body) of one framed record."""
    return next((s, t, b) for _, s, t, b in records(rec))


@SCENARIOS.add("helper_killed", test="hostile_share_helper_killed", env=[NO_LEAK_CHECK])
def scenario_helper_killed(bindir):
    helper_fault(bindir, signal.SIGKILL)


@SCENARIOS.add("helper_stopped", test="hostile_share_helper_stopped", env=[NO_LEAK_CHECK])
def scenario_helper_stopped(bindir):
    helper_fault(bindir, signal.SIGSTOP)


@SCENARIOS.add("gateway_partition", test="hostile_share_gateway_partition", env=[NO_LEAK_CHECK])
def scenario_gateway_partition(bindir):
    """The gateway on a share that hangs longer than the programs' ride-out bound, its browsers
    writing all the while and one more logging in: they are told, the page is answered at once,
    and once the share answers everything they sent is written once, in order; they stay, and
    read and write on."""
    need_programs(bindir, "kalvor-web")
    problems = []
    with Cleanup() as cleanup:
        work, data, at, ssh = share(bindir, cleanup)
        gw = GatewayOnShare(bindir, at, work, cleanup)
        browsers = {name: log_in(gw, data, name) for name in (b"alice", b"bob", b"carol")}
        for ws in browsers.values():
            cleanup.add(ws.close)
        mark = os.stat(data / SWAP).st_size
        hang = Hang(ssh, cleanup, at / SWAP)
        sent, told_after = [], {}

        def listen(until):
            while time.monotonic() < until:
                for name, ws in browsers.items():
                    if name not in told_after and told(ws, NOT_ANSWERING, 0.05) is not None:
                        told_after[name] = time.monotonic() - hang.at
                time.sleep(0.02)
        late = WebSocket(gw.port)
        cleanup.add(late.close)
        n = 0
        while time.monotonic() - hang.at < PARTITION - CHAT_GAP:
            for name, ws in browsers.items():
                r = record(name, ALL, chat(b"%s's line %d in the partition" % (name, n)))
                ws.send(r)
                sent.append(split(r))
            if n == 1:  # a login in the partition
                late.send(record(b"dave", SERVER, only(LOGIN)))
                sent.append((b"dave", SERVER, only(LOGIN)))
            n += 1
            listen(time.monotonic() + CHAT_GAP)
        listen(hang.at + PARTITION - 1)
        problems += gw.page_problems(f"{PARTITION - 1:.0f} s into the partition")
        listen(hang.at + PARTITION)
        problems += [f"in the partition, {name.decode()} was told after {t:.1f} s"
                     for name, t in told_after.items() if t > TOLD_BOUND]
        problems += [f"in the partition, {name.decode()} was never told"
                     for name in browsers if name not in told_after]
        written_before = len(tail(data / SWAP, mark))
        hang.go_on()
        print(f"the share hung {time.monotonic() - hang.at:.1f} s; {len(sent)} records sent in "
              f"it, {written_before} written meanwhile; browsers told after "
              + ", ".join(f"{t:.1f} s" for t in sorted(told_after.values())))

        holds_within(15, lambda: all(r in [x[1:] for x in tail(data / SWAP, mark)]
                                     for r in sent))
        problems += once_each(data / SWAP, mark, sent, "after the partition")
        if gw.proc.poll() is not None:
            raise Failure(f"kalvor-web ended with {gw.proc.returncode}: {gw.stderr()}")
        after = []
        for name, ws in browsers.items():
            r = record(name, ALL, chat(b"%s after the partition" % name))
            ws.send(r)
            after.append(split(r))
        holds_within(5, lambda: all(r in [x[1:] for x in tail(data / SWAP, mark)]
                                    for r in after))
        problems += once_each(data / SWAP, mark, after, "written after the partition")
        line = record(SERVER, ALL, chat(b"the server after the partition"))
        append(data / SWAP, line)
        problems += [f"after the partition, {name.decode()} did not hear a record written after"
                     for name, ws in browsers.items() if not hears(ws, line, 5)]
    if problems:
        raise Failure(f"{len(problems)} problems:\n  " + "\n  ".join(problems))


if __name__ == "__main__":
    run_main(SCENARIOS)
