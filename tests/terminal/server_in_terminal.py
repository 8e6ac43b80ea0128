#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The real server in a real terminal (tmux), each scenario in a fresh game directory.

game           the question, the deal, two scripted players through the swap file (login, roll
               call, a right and a wrong answer, the verdicts), the console, Alt+X, a sane terminal
second_server  a second server beside a running one says "Sorry, Server Exist!" and leaves on a key
signals        SIGINT (Ctrl+C), SIGTERM and SIGHUP end the server at once with the terminal sane
small_terminal a 50x15 terminal shows what fits, and all once it grows to 80x25
broken_swap_file  the swap file's fatal error gives the terminal back before its message
undecodable_keys  keys that do not decode in the locale (UTF-8 under LANG=C, Latin-1 under
               UTF-8) are no keys and no hang-up: the server deals on and Alt+X still ends it
stop_and_continue  in a shell with job control: Ctrl+Z gives the terminal back before the server
               stops, fg takes it again and repaints the console, after SIGSTOP too; in the
               background (bg, or a continue without fg) it runs on without drawing
hangup         with SIGHUP ignored, or on a terminal not its controlling one (no SIGHUP comes),
               a terminal that goes away still ends the server (exit 129)
no_terminal    standard output or input not a terminal, or TERM unknown, unset or one that cannot
               place the cursor (dumb): one sentence on standard error, exit code 1
no_controlling_terminal  started with the terminal not its controlling one (setsid, and su -c
               where the tests run as root): the server plays; Ctrl+C, a key to it there, ends it
               at once, Ctrl+Z is no key, and a terminal that grows shows the whole console
"""

import os
import pty
import pwd
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import tempfile
import time
from itertools import permutations
from pathlib import Path

import kalvor_swap as ks
from kalvor_harness import (QUESTION, SWAP, TITLE, Failure, Scenarios, ScriptedPlayer, Skip,
                            Terminal, run, wait_for)
from kalvor_swap import (DEAL, LOGIN, LOGIN_ACCEPTED, POSSIBLE_ANSWER, RIGHT, ROLL_CALL, STANDING,
                         VALUE, WRONG)
from other_user import OtherUser

SCENARIOS = Scenarios()


def without_tmux(scenario):
    """A scenario that starts the server itself, outside tmux: it takes (server, game_dir)."""
    scenario.without_tmux = True
    return scenario


# ---- The deal's records, and answers to them

def parse_deal(body):
    """A deal's numbers, player count, top entries (name, score) and seconds left, as lists."""
    dealt = ks.read_deal(body)
    return list(dealt.numbers), dealt.players, list(dealt.top), dealt.seconds


def f32(x):
    return struct.unpack("f", struct.pack("f", x))[0]


def solve(numbers):
    """An expression of the four numbers whose value in single precision, every step rounded,
    is exactly 24, as the server judges it."""
    ops = {"+": lambda a, b: a + b, "-": lambda a, b: a - b, "*": lambda a, b: a * b,
           "/": lambda a, b: a / b if b != 0 else None}

    def combine(items):
        if len(items) == 1:
            yield items[0]
            return
        for i, j in permutations(range(len(items)), 2):
            rest = [items[k] for k in range(len(items)) if k not in (i, j)]
            (va, ta), (vb, tb) = items[i], items[j]
            for op, fn in ops.items():
                v = fn(va, vb)
                if v is not None:
                    yield from combine(rest + [(f32(v), f"({ta}{op}{tb})")])

    for value, text in combine([(float(n), str(n)) for n in numbers]):
        if value == 24.0:
            return text
    return None


def wrong_answer(numbers):
    for op in "+*-":
        text = op.join(str(n) for n in numbers)
        if eval(text) != 24:
            return text
    raise Failure(f"no wrong answer for {numbers}")


# ---- Scenarios

def start_server(term, name, server, game_dir, answer, env=""):
    term.start(name, server, game_dir, env=env)
    term.wait_text(name, QUESTION)
    term.keys(name, answer)
    term.wait_text(name, "Starting SERVER...")
    term.wait_text(name, TITLE, timeout=15)


def check_title_colours(term, name):
    """Yellow on blue, as the terminal shows it: bright yellow, or bold yellow on 8 colours."""
    title = next(line for line in term.screen(name, colours=True).splitlines() if TITLE in line)
    codes = set(re.findall(r"\d+", ";".join(re.findall(r"\x1b\[([\d;]*)m", title))))
    if "44" not in codes or not ("93" in codes or {"33", "1"} <= codes):
        raise Failure(f"the title bar is not yellow on blue: {title!r}")


def grid_line(screen, text):
    for line in screen.splitlines():
        if text in line:
            return line
    raise Failure(f"{text!r} is not on the console:\n{screen}")


class Scores:
    """The scores the server should keep: 100 to start, +50 for a deal's first right answer,
    -10 for a wrong one."""

    def __init__(self):
        self.of = {}

    def judged(self, name, right):
        self.of[name] = self.of[name] + 50 if right else max(self.of[name] - 10, 0)

    def top(self):
        return sorted(self.of.items(), key=lambda item: -item[1])[:3]


def answer(player, scores, numbers, right):
    """Sends a right (where an expression hits 24 exactly) or a wrong answer and checks the
    verdict; returns whether it was right."""
    text = solve(numbers) if right else None
    right = text is not None
    if not right:
        text = wrong_answer(numbers)
    player.send(ks.answer(text.encode()))
    scores.judged(player.name, right)
    return right, text


def check_verdict(player, right, text):
    if right:
        verdict = player.expect(RIGHT)
        if ks.read_right(verdict).points != 50:
            raise Failure(f"right answer {text!r} judged {verdict!r}")
    else:
        verdict = player.expect(WRONG)
        if verdict != ks.wrong(VALUE, int(eval(text))):
            raise Failure(f"wrong answer {text!r} judged {verdict!r}")


@SCENARIOS.add("game", timeout=120)
def scenario_game(term, server, game_dir):
    start_server(term, "server", server, game_dir, "n")
    check_title_colours(term, "server")
    term.wait_text("server", " 0 Online ")
    # Nobody online: the deal waits, its time display runs down.
    screen = term.wait_text("server", "Limit Time:")
    for text in ("PLAY 001 :", "Alt+X : Exit",
                 "     01                     16                     31",
                 "     15                     30                     45"):
        grid_line(screen, text)

    scores = Scores()
    ann = ScriptedPlayer(game_dir / SWAP, b"ann")
    # The first login ends the deal that waited for it; ann is kept for the next one.
    ann.send(ks.only(LOGIN))
    ann.expect(LOGIN_ACCEPTED)
    scores.of[b"ann"] = 100
    ann.expect(POSSIBLE_ANSWER)
    numbers, players, top, seconds = parse_deal(ann.expect(DEAL))
    if (players, top) != (1, scores.top()) or not 60 <= seconds <= 63:
        raise Failure(f"second deal: {players} players, top {top}, {seconds} s")
    ann.send(ks.only(ROLL_CALL))
    h = ann.expect(STANDING)
    if (ks.read_standing(h).score, ks.read_standing(h).rank) != (100, 1):
        raise Failure(f"roll call answer {h!r}")

    # A name from the swap file with terminal controls in it: shown as PC glyphs, never obeyed.
    rogue = ScriptedPlayer(game_dir / SWAP, b"\x1b[2J\x1b[31m")
    rogue_shown = "\u2190[2J\u2190[31m"
    rogue.send(ks.only(LOGIN))
    rogue.expect(LOGIN_ACCEPTED)
    scores.of[rogue.name] = 100
    term.wait_text("server", rogue_shown)
    term.wait_text("server", " 2 Online ")
    # One answer of the one player kept ends the deal.
    check_verdict(ann, *answer(ann, scores, numbers, right=True))

    # Then both are kept; a right and a wrong answer end a deal early. (A deal whose only
    # expressions miss 24 by a rounding in single precision has no right answer: both answer
    # wrong and wait for the next.)
    for deal in (3, 4, 5):
        numbers, players, top, _ = parse_deal(ann.expect(DEAL))
        if players != 2 or top != scores.top() or parse_deal(rogue.expect(DEAL))[0] != numbers:
            raise Failure(f"deal {deal}: {players} players, top {top}, expected {scores.top()}")
        ann.send(ks.only(ROLL_CALL))
        rogue.send(ks.only(ROLL_CALL))
        ann.expect(STANDING)
        rogue.expect(STANDING)
        wrong = answer(rogue, scores, numbers, right=False)
        right = answer(ann, scores, numbers, right=True)
        check_verdict(rogue, *wrong)
        check_verdict(ann, *right)
        if right[0]:
            break
    else:
        raise Failure("three deals in a row without an expression for exactly 24")

    # The marks stay up through the pause after the deal.
    screen = term.wait_text("server", "+50")
    print(screen)
    if "-10" not in grid_line(screen, rogue_shown) or "+50" not in grid_line(screen, "ann"):
        raise Failure(f"verdict marks:\n{screen}")
    for text in (TITLE, "Alt+X : Exit", f"PLAY {deal:03d} :", " 2 Online "):
        grid_line(screen, text)
    check_title_colours(term, "server")

    # Alt+X in the next deal ends the server; the "-" key (45 alone) does not.
    ann.expect(DEAL)
    term.keys("server", "-")
    term.keys("server", "M-x")
    if term.exit_code("server") != 0:
        raise Failure("Alt+X did not end the server with exit code 0")
    term.check_sane("server")


@SCENARIOS.add("second_server", timeout=120)
def scenario_second_server(term, server, game_dir):
    # The first on a terminal of 8 colours, where bright text is bold.
    start_server(term, "first", server, game_dir, "y", env="TERM=screen")
    check_title_colours(term, "first")
    term.start("second", server, game_dir)
    term.wait_text("second", QUESTION)
    term.keys("second", "Y")
    term.wait_text("second", "Sorry, Server Exist!", timeout=15)
    term.keys("second", "q")
    if term.exit_code("second") != 0:
        raise Failure("the second server did not end with exit code 0")
    term.check_sane("second")
    # The first one deals on, and Esc there is no way out.
    term.keys("first", "Escape")
    time.sleep(0.3)
    if (term.dir / "first.exit").exists():
        raise Failure("Esc ended the running server")
    term.keys("first", "Escape", "x")
    if term.exit_code("first") != 0:
        raise Failure("Esc x (Alt+X) did not end the first server")
    term.check_sane("first")


@SCENARIOS.add("signals", timeout=120)
def scenario_signals(term, server, game_dir):
    def ends_at_once(name, trigger, code):
        started = time.monotonic()
        trigger()
        got = term.exit_code(name, timeout=5)
        took = time.monotonic() - started
        if got != code:
            raise Failure(f"window {name}: exit code {got}, expected {code}")
        if took > 2:
            raise Failure(f"window {name}: the server took {took:.1f} s to end")
        term.check_sane(name)

    # Esc at the question, the ordinary way out before the game.
    term.start("esc", server, game_dir)
    term.wait_text("esc", QUESTION)
    ends_at_once("esc", lambda: term.keys("esc", "Escape"), 0)

    # Ctrl+C at the question.
    term.start("int", server, game_dir)
    term.wait_text("int", QUESTION)
    ends_at_once("int", lambda: term.keys("int", "C-c"), 128 + 2)

    # SIGTERM during the five seconds of the probe.
    term.start("term", server, game_dir)
    term.wait_text("term", QUESTION)
    pid = term.program_pid("term")
    term.keys("term", "n")
    term.wait_text("term", "Starting SERVER...")
    ends_at_once("term", lambda: os.kill(pid, 15), 128 + 15)

    # SIGHUP while dealing.
    start_server(term, "hup", server, game_dir, "n")
    pid = term.program_pid("hup")
    ends_at_once("hup", lambda: os.kill(pid, 1), 128 + 1)


@SCENARIOS.add("small_terminal", timeout=120)
def scenario_small_terminal(term, server, game_dir):
    """A terminal smaller than 80x25 shows what fits; grown, it shows the whole console."""
    term.start("small", server, game_dir, size=(50, 15))
    term.wait_text("small", "Can a group of numbers be NoA")
    term.keys("small", "n")
    screen = term.wait_text("small", TITLE)
    grid_line(screen, "     10                     25")
    if len(screen.splitlines()) > 15 or "     11" in screen:
        raise Failure(f"a 50x15 terminal shows more than fits:\n{screen}")
    term.run("resize-window", "-t", term.target("small"), "-x", "80", "-y", "25")
    screen = term.wait_text("small", "Alt+X : Exit")
    grid_line(screen, "     15                     30                     45")
    term.wait_text("small", "Limit Time:")
    term.keys("small", "M-x")
    if term.exit_code("small") != 0:
        raise Failure("Alt+X did not end the server on the resized terminal")
    term.check_sane("small")


def still_running(term, name, pid):
    if (term.dir / f"{name}.exit").exists() or not Path(f"/proc/{pid}").exists():
        raise Failure(f"the server in window {name} ended:\n{term.screen(name)}")


@SCENARIOS.add("undecodable_keys", timeout=120)
def scenario_undecodable_keys(term, server, game_dir):
    """Sixty keystrokes that do not decode, well past any count of wake-ups without a key."""
    for name, env, key in (("c", "LANG=C LC_ALL=C", "c3 a4"), ("utf8", "", "e4")):
        start_server(term, name, server, game_dir, "n", env=env)
        pid = term.program_pid(name)
        for _ in range(60):
            term.keys_hex(name, key)
            time.sleep(0.01)
        time.sleep(0.5)
        still_running(term, name, pid)
        term.wait_text(name, "Limit Time:")
        term.keys(name, "M-x")
        if term.exit_code(name) != 0:
            raise Failure(f"Alt+X after undecodable keys (window {name}) did not end the server")
        term.check_sane(name)


def parent_of(pid):
    try:
        return int(Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[1])
    except (OSError, ValueError, IndexError):
        return None


def process_state(pid):
    return Path(f"/proc/{pid}/stat").read_text().rsplit(")", 1)[1].split()[0]


def terminal_modes(tty):
    result = subprocess.run(["stty", "-F", tty, "-a"], capture_output=True, text=True, timeout=5)
    return set(re.split(r"[\s;]+", result.stdout))


@SCENARIOS.add("stop_and_continue", timeout=120)
def scenario_stop_and_continue(term, server, game_dir):
    """In an interactive shell with job control, as an operator runs the server."""
    name = "server"
    exit_file = term.dir / f"{name}.exit"
    term.run("new-session", "-d", "-s", "kalvor", "-n", name, "-x", "80", "-y", "25",
             "exec env -i PATH=/usr/bin:/bin HOME=/ TERM=screen LANG=C.UTF-8 LC_ALL=C.UTF-8 "
             "PS1='shell$ ' bash --norc --noprofile -i")
    term.started = True
    term.wait_text(name, "shell$")
    # One job: a stop stops the whole of it, and the exit code is the server's own.
    command = (f"(cd {shlex.quote(str(game_dir))} && {shlex.quote(str(server))}; "
               f"echo $? > {shlex.quote(str(exit_file))}; "
               f"stty -a > {shlex.quote(str(term.dir / (name + '.stty')))})")
    term.run("send-keys", "-t", term.target(name), "-l", command)
    term.keys(name, "Enter")
    term.wait_text(name, QUESTION)
    term.keys(name, "n")
    term.wait_text(name, TITLE)
    job = term.program_pid(name)
    pid = wait_for("the server's process", lambda: next(
        (int(e) for e in os.listdir("/proc") if e.isdigit() and parent_of(int(e)) == job), None), 5)
    tty = term.tty(name)

    def stopped(what):
        wait_for(f"the server stopped after {what}", lambda: process_state(pid) == "T", 5)

    def taken_again(what):
        term.wait_text(name, TITLE)
        screen = term.wait_text(name, "Alt+X : Exit")
        for text in ("Alt+X : Exit", " 0 Online ", "     15                     30"):
            grid_line(screen, text)
        if "shell$" in screen or "Stopped" in screen:
            raise Failure(f"after {what} the console was not repainted:\n{screen}")
        modes = terminal_modes(tty)
        if "-icanon" not in modes or "-echo" not in modes:
            raise Failure(f"after {what} the terminal was not taken again: {sorted(modes)}")

    def shell_has_it(what):
        screen = term.wait_text(name, "shell$")
        if TITLE in screen:
            raise Failure(f"after {what} the console is drawn over the shell:\n{screen}")

    def shell_writes_over_it(what):
        # The shell writes at the cursor, which a stop may catch in the middle of the console
        # (drawing the clock): what is left of the console may stay, but nothing draws on.
        screen = term.wait_text(name, "shell$")
        time.sleep(1.5)  # the clock is drawn again every 10 ticks while the server runs
        if term.screen(name) != screen:
            raise Failure(f"after {what} the console is still drawn over the shell:\n"
                          f"{term.screen(name)}")

    # Ctrl+Z: the console goes with the terminal given back; fg brings both back.
    term.keys(name, "C-z")
    stopped("Ctrl+Z")
    shell_has_it("Ctrl+Z")
    term.run("send-keys", "-t", term.target(name), "-l", "fg")
    term.keys(name, "Enter")
    taken_again("Ctrl+Z and fg")

    # Ctrl+Z and bg: the server deals on in the background, unseen, and fg brings it back.
    term.keys(name, "C-z")
    stopped("Ctrl+Z")
    term.run("send-keys", "-t", term.target(name), "-l", "bg")
    term.keys(name, "Enter")
    wait_for("the server running in the background", lambda: process_state(pid) != "T", 5)
    time.sleep(1.5)
    if process_state(pid) == "T":
        raise Failure("the server stopped again in the background")
    shell_has_it("bg")
    term.run("send-keys", "-t", term.target(name), "-l", "fg")
    term.keys(name, "Enter")
    taken_again("bg and fg")

    # SIGSTOP cannot be caught: the shell takes the terminal and writes over the console. A
    # continue while the shell keeps the terminal leaves it the shell's; fg takes it again.
    os.killpg(job, signal.SIGSTOP)
    stopped("SIGSTOP")
    shell_writes_over_it("SIGSTOP")
    os.killpg(job, signal.SIGCONT)
    wait_for("the server running again", lambda: process_state(pid) != "T", 5)
    shell_writes_over_it("SIGCONT in the background")
    term.run("send-keys", "-t", term.target(name), "-l", "fg")
    term.keys(name, "Enter")
    taken_again("SIGSTOP, SIGCONT and fg")

    term.wait_text(name, "Limit Time:")
    term.keys(name, "M-x")
    if term.exit_code(name) != 0:
        raise Failure("Alt+X after a stop and a continue did not end the server")
    term.check_sane(name)


def start_on_pty(server, game_dir, controlling):
    """The server on a new pseudo-terminal with SIGHUP ignored (nohup), in a session of its own
    that has the terminal as its controlling terminal, or none (setsid); returns its pid and the
    terminal's controlling side."""
    if controlling:
        pid, controller = pty.fork()
        if pid == 0:
            signal.signal(signal.SIGHUP, signal.SIG_IGN)
            os.chdir(game_dir)
            os.environ.update(TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
            os.execv(str(server), [str(server)])
        return pid, controller
    controller, terminal = pty.openpty()
    try:
        env = dict(os.environ, TERM="xterm", LANG="C.UTF-8", LC_ALL="C.UTF-8")
        child = subprocess.Popen(
            [str(server)], cwd=game_dir, env=env, stdin=terminal, stdout=terminal,
            stderr=terminal, start_new_session=True,
            preexec_fn=lambda: signal.signal(signal.SIGHUP, signal.SIG_IGN))
    finally:
        os.close(terminal)
    return child.pid, controller


@SCENARIOS.add("hangup", timeout=120)
@without_tmux
def scenario_hangup(server, game_dir):
    """The terminal goes away under a server that ignores SIGHUP (nohup), or that gets none as
    the terminal is not its controlling one: POLLHUP ends it."""
    for controlling in (True, False):
        what = "its controlling terminal" if controlling else "a terminal not its controlling one"
        pid, controller = start_on_pty(server, game_dir, controlling)
        try:
            seen = b""
            deadline = time.monotonic() + 15
            while b"NoAnswer(Y/N)" not in seen:
                if time.monotonic() > deadline:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                    raise Failure(f"no question on {what}: {seen[-300:]!r}")
                if select.select([controller], [], [], 0.2)[0]:
                    seen += os.read(controller, 4096)
        finally:
            os.close(controller)
        deadline = time.monotonic() + 5
        while True:
            done, status = os.waitpid(pid, os.WNOHANG)
            if done:
                break
            if time.monotonic() > deadline:
                os.kill(pid, signal.SIGKILL)
                os.waitpid(pid, 0)
                raise Failure(f"the server did not end when {what} went away")
            time.sleep(0.05)
        if not os.WIFEXITED(status) or os.WEXITSTATUS(status) != 128 + signal.SIGHUP:
            raise Failure(f"the server ended with status {status:#x} when {what} went away")


@SCENARIOS.add("no_controlling_terminal", timeout=120)
def scenario_no_controlling_terminal(term, server, game_dir):
    """No job control and no signals from the terminal reach the server: they belong to the
    terminal's foreground group (the shell that waits for setsid -w, or su)."""
    def ends(name, key, code):
        started = time.monotonic()
        term.keys(name, key)
        got = term.exit_code(name, timeout=5)
        took = time.monotonic() - started
        if got != code or took > 2:
            raise Failure(f"window {name}: {key} ended the server with exit code {got} after "
                          f"{took:.1f} s, expected {code} at once")
        term.check_sane(name)

    # Ctrl+C during the five seconds of the probe, when no key is read for the game.
    term.start("probe", ["setsid", "-w", server], game_dir)
    term.wait_text("probe", QUESTION)
    term.keys("probe", "n")
    term.wait_text("probe", "Starting SERVER...")
    ends("probe", "C-c", 128 + signal.SIGINT)

    # Started in a small terminal, which then grows: no SIGWINCH comes, the console follows.
    term.run("set-option", "-t", term.session, "default-size", "50x15")
    term.start("small", ["setsid", "-w", server], game_dir)
    term.wait_text("small", "Can a group of numbers be NoA")
    # Ctrl+Z neither stops the server (nobody could continue it) nor answers the question.
    term.keys("small", "C-z")
    time.sleep(0.3)
    if "Starting SERVER" in term.screen("small") or term.ended("small"):
        raise Failure(f"Ctrl+Z at the question:\n{term.screen('small')}")
    term.keys("small", "n")
    screen = term.wait_text("small", TITLE)
    grid_line(screen, "     10                     25")
    term.run("resize-window", "-t", term.target("small"), "-x", "80", "-y", "25")
    screen = term.wait_text("small", "Alt+X : Exit")
    grid_line(screen, "     15                     30                     45")
    term.wait_text("small", "Limit Time:")
    term.keys("small", "M-x")
    if term.exit_code("small") != 0:
        raise Failure("Alt+X did not end the server started under setsid")
    term.check_sane("small")

    # su -c puts the command in a session of its own; as another user, in a game directory of
    # its own.
    if os.geteuid() != 0 or shutil.which("su") is None:
        print("su -c not tried: the tests do not run as root")
        return
    try:
        nobody = pwd.getpwnam("nobody")
    except KeyError:
        print("su -c not tried: there is no user nobody")
        return
    # The build may sit where nobody may not enter (a clone in /root): the server runs from a copy.
    other = OtherUser(nobody.pw_uid, nobody.pw_gid)
    try:
        open_dir = other.game_dir("game")
        term.run("set-option", "-t", term.session, "default-size", "80x25")
        term.start("su", ["su", "nobody", "-s", "/bin/sh", "-c",
                          "exec " + shlex.join(other.argv([server]))], open_dir)
        term.wait_text("su", QUESTION)
        term.keys("su", "y")
        term.wait_text("su", TITLE)
        term.wait_text("su", "Limit Time:")
        ends("su", "C-c", 128 + signal.SIGINT)
    finally:
        other.close()


@SCENARIOS.add("broken_swap_file", timeout=120)
def scenario_broken_swap_file(term, server, game_dir):
    """A swap file that cannot be written ends the server with the library's message and its
    reason, on a terminal given back first."""
    (game_dir / SWAP).mkdir()
    term.start("broken", server, game_dir)
    term.wait_text("broken", QUESTION)
    term.keys("broken", "n")
    if term.exit_code("broken") != 0:
        raise Failure("the swap-file failure did not end the server with exit code 0")
    term.check_sane("broken")
    screen = term.screen("broken")
    if "Swap File Wrong." not in screen or TITLE in screen or QUESTION in screen:
        raise Failure(f"the swap-file failure as the terminal shows it:\n{screen}")
    joined = "".join(line.rstrip("\n") for line in screen.splitlines(keepends=True))
    if "cannot append to" not in joined or "a directory, not a regular file" not in joined:
        raise Failure(f"the swap-file failure gives no reason:\n{screen}")


@SCENARIOS.add("no_terminal", timeout=120)
@without_tmux
def scenario_no_terminal(server, game_dir):
    """No terminal, or one ncurses cannot drive: one sentence on standard error, exit code 1."""
    def one_sentence(what, result):
        lines = result.stderr.strip().splitlines()
        if result.returncode != 1 or len(lines) != 1 or "terminal" not in lines[0]:
            raise Failure(f"{what}: exit {result.returncode}, stderr {result.stderr!r}")
        if (game_dir / SWAP).exists():
            raise Failure(f"{what}: the server still touched the swap file")

    one_sentence("output to a pipe", subprocess.run(
        [str(server)], cwd=game_dir, stdin=subprocess.DEVNULL, capture_output=True, text=True,
        timeout=10))
    controller, terminal = pty.openpty()
    try:
        result = subprocess.run([str(server)], cwd=game_dir, stdin=subprocess.DEVNULL,
                                stdout=terminal, stderr=subprocess.PIPE, text=True, timeout=10)
        one_sentence("input from /dev/null", result)
        if "input" not in result.stderr:
            raise Failure(f"input from /dev/null: {result.stderr!r} names not the input")
    finally:
        os.close(controller)
        os.close(terminal)
    for term in ("kalvor-no-such-terminal", None, "dumb"):
        env = {k: v for k, v in os.environ.items() if k != "TERM"}
        if term:
            env["TERM"] = term
        controller, terminal = pty.openpty()
        try:
            one_sentence(f"TERM={term}", subprocess.run(
                [str(server)], cwd=game_dir, stdin=terminal, stdout=terminal,
                stderr=subprocess.PIPE, text=True, env=env, timeout=10))
        finally:
            os.close(controller)
            os.close(terminal)


def run_scenario(scenario, args):
    with tempfile.TemporaryDirectory(prefix="kalvor-terminal-") as tmp:
        workdir = Path(tmp)
        game_dir = workdir / "game"
        game_dir.mkdir()
        if getattr(scenario, "without_tmux", False):
            scenario(args.server, game_dir)
            return
        term = Terminal(workdir, session="kalvor", tmux=args.tmux, term=None)
        try:
            try:
                term.run("-V")
            except (Failure, OSError) as e:
                raise Skip(f"tmux does not run here: {e}") from None
            scenario(term, args.server, game_dir)
        finally:
            term.close()


def options(parser):
    parser.add_argument("--server", required=True, type=Path)
    parser.add_argument("--tmux", default="tmux")


if __name__ == "__main__":
    run(SCENARIOS, run_scenario, options)
