#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""End-to-end tests of the real player's program in a window on a private X display.

    play_in_window.py PROGRAM SCENARIO

game         login, a deal, an answer typed and sent, its verdict shown, the tunes heard;
             resize, also below the frame's size; Alt+X; Esc
close        the window manager's close at the name entry ends the program with 0
broken-swap  a swap file that cannot be written: the window shows why and closes, "Swap File Wrong."
             and the reason on stderr, 0
no-display   without a display: one sentence on standard error, exit code 1
no-game      no swap file in the directory: the window says so below the login dialog, and the
             program plays on
no-dir       a game directory that cannot be entered: the window shows why and closes, the
             sentence on stderr, 1
window-keys  under a window manager: F11 and Alt+Enter switch full screen, --mute and F12 the
             sound; none of them reaches the game
"""

import os
import shutil
import subprocess
import tempfile

from kalvor_harness import SWAP, Failure, Scenarios, run
from kalvor_swap import (ALL, LOGIN, ROLL_CALL, SERVER, answer, chat, deal, login_accepted, only,
                         right, standing)
from window_session import (ANSWER_INDICATOR, LOGIN_SCREEN, PALETTE, PLAYING_SCREEN, Display,
                            Player)

SCENARIOS = Scenarios()

# The notice of a directory with no game, below the login dialog: its brown box.
NO_GAME_NOTICE = [(22, 395, 6), (300, 425, 6), (605, 395, 6)]


def answer_indicator(shot, colour):
    return all(shot.frame(x, y) == PALETTE[colour] for x, y in ANSWER_INDICATOR)


def dialog_line(shot, line, colour):
    """Whether dialog log line `line` (0 the top, 12 the newest) has text in that colour."""
    top = 80 + 10 * line
    return shot.count(colour, 230, top, 614, top + 7) > 20


def verdict_shown(shot):
    # The answer in light cyan, then the right verdict: white praise, two light green lines.
    return (answer_indicator(shot, 8) and dialog_line(shot, 9, 11) and dialog_line(shot, 10, 15)
            and dialog_line(shot, 11, 10) and dialog_line(shot, 12, 10))


def heard(tones, expected):
    """Whether the speaker played the expected tones in order, each within 3 %. A tone lasts two
    ticks, about as long as one buffer of the audio device, so on a loaded machine a tone can fall
    between two buffers unheard: the tones heard must be the expected ones in their order, with
    at most one of them missing. The exact tunes, tick by tick, are the unit tests' business."""
    def close(t, e):
        return abs(t - e) <= 0.03 * e
    matched, i = 0, 0
    for t in tones:
        while i < len(expected) and not close(t, expected[i]):
            i += 1
        if i == len(expected):
            return False
        matched, i = matched + 1, i + 1
    return len(tones) >= len(expected) - 1 and matched == len(tones)


def let_in(player, name):
    """The scripted server answers the login request of `name` and the playing screen comes."""
    server = player.server
    server.expect(name, SERVER, only(LOGIN))
    server.send(name, login_accepted(50))
    player.wait_screen("the playing screen",
                       lambda s: s.shows(PLAYING_SCREEN) and answer_indicator(s, 8))
    return server


@SCENARIOS.add("game", timeout=180)
def game(program):
    with Display() as display:
        player = Player(program, display, speaker_file=True)
        try:
            player.find_window()
            shot = player.wait_screen("the title screen and the login dialog",
                                      lambda s: s.shows(LOGIN_SCREEN))
            if (shot.width, shot.height, shot.factor) != (1280, 960, 2):
                raise Failure(f"the first window is {shot.width}x{shot.height}, not the frame "
                              "at twice its size")

            player.type("alice")
            player.key("Return")
            server = let_in(player, b"alice")

            server.send(ALL, deal((1, 2, 3, 4), 1, [(b"alice", 0)], 63))
            server.expect(b"alice", SERVER, only(ROLL_CALL))
            server.send(b"alice", standing(0, 9999, 0, 1))
            player.wait_screen("the answer line open", lambda s: answer_indicator(s, 5))

            player.type("1*2*3*4")
            player.key("Return")
            server.expect(b"alice", SERVER, answer(b"1*2*3*4"))
            server.send(b"alice", right(50, 1, 0))
            player.wait_screen("the right verdict in the dialog log", verdict_shown)

            # Smaller than twice the frame: scaled by 1, centred, black around.
            player.x("windowsize", player.window, "1000", "800")
            player.wait_screen(
                "the frame centred in the resized window",
                lambda s: (s.width, s.height, s.factor, s.left, s.top) == (1000, 800, 1, 180, 160)
                and s.screen(0, 0) == 0 and s.screen(179, 400) == 0 and s.screen(999, 799) == 0
                and verdict_shown(s))

            # A pixel smaller than the frame each way (no window manager keeps it from that): the
            # frame's top-left part, and a redraw of a few rows stays inside the window.
            player.x("windowsize", player.window, "639", "479")
            player.wait_screen(
                "the frame's top-left part in a window too small for it",
                lambda s: (s.width, s.height, s.left, s.top) == (639, 479, 0, 0)
                and s.shows(PLAYING_SCREEN) and verdict_shown(s))
            server.send(ALL, chat(b"the talk box redrawn"))
            player.wait_screen("a chat line drawn in the small window",
                               lambda s: s.count(15, 25, 430, 200, 437) > 20)

            # Tune 0 (700, 500 Hz) for the login, tune 1 (400, 600, 700 Hz) for the deal.
            if not heard(player.tones(), [700, 500, 400, 600, 700]):
                raise Failure(f"the speaker played {player.tones()} Hz")

            player.key("alt+x")
            player.wait_screen("the login dialog after Alt+X", lambda s: s.shows(LOGIN_SCREEN))
            player.key("Escape")
            code = player.wait_exit()
            if code != 0:
                raise Failure(f"Esc at the name entry ended the program with {code}")
            if len(server.from_program()) != server.checked:
                raise Failure(f"unexpected records: {server.from_program()[server.checked:]!r}")
        finally:
            player.stop()
    return player


@SCENARIOS.add("close", timeout=180)
def close(program):
    with Display() as display:
        player = Player(program, display)
        try:
            player.find_window()
            player.wait_screen("the login dialog", lambda s: s.shows(LOGIN_SCREEN))
            player.close_by_window_manager()
            code = player.wait_exit()
            if code != 0:
                raise Failure(f"closing the window ended the program with {code}")
        finally:
            player.stop()
    return player


@SCENARIOS.add("broken-swap", timeout=180)
def broken_swap(program):
    directory = tempfile.mkdtemp(prefix="kalvor-window-")
    os.mkdir(os.path.join(directory, SWAP))  # a swap file no program can append to
    with Display() as display:
        player = Player(program, display, keep_dir=directory)
        try:
            player.find_window()
            player.wait_screen("the login dialog", lambda s: s.shows(LOGIN_SCREEN))
            player.type("bob")
            player.key("Return")
            # The reason in a red box across the middle of the window, for a few seconds.
            player.wait_screen("the reason in the window",
                               lambda s: s.shows([(320, 224, 4), (0, 240, 15), (639, 240, 15)]))
            code = player.wait_exit()
            if code != 0 or player.stdout() != b"Swap File Wrong.\x07\n":
                raise Failure(f"the broken swap file ended the program with {code} and "
                              f"{player.stdout()!r}")
            want = (f"kalvor: cannot append to {os.path.realpath(directory)}/kalvor.swp: "
                    "a directory, not a regular file\n")
            if player.stderr() != want:
                raise Failure(f"the broken swap file's reason on stderr: {player.stderr()!r}")
        finally:
            player.stop()
    return player


@SCENARIOS.add("no-game", timeout=180)
def no_game(program):
    with Display() as display:
        player = Player(program, display)
        try:
            player.find_window()
            # Two lines of yellow text in the box (the words are the unit tests' business).
            player.wait_screen("the notice below the login dialog",
                               lambda s: s.shows(LOGIN_SCREEN + NO_GAME_NOTICE)
                               and s.count(14, 25, 400, 300, 407) > 100
                               and s.count(14, 25, 410, 280, 417) > 100)
            # It plays on: a server that comes later lets the player in.
            player.type("alice")
            player.key("Return")
            server = let_in(player, b"alice")
            player.key("alt+x")
            player.wait_screen("the login dialog after Alt+X, without the notice",
                               lambda s: s.shows(LOGIN_SCREEN + [(300, 425, 0)]))
            player.key("Escape")
            code = player.wait_exit()
            if code != 0 or len(server.from_program()) != server.checked:
                raise Failure(f"unexpected end: {code}, "
                              f"{server.from_program()[server.checked:]!r}")
        finally:
            player.stop()
    return player


@SCENARIOS.add("no-dir", timeout=180)
def no_dir(program):
    directory = tempfile.mkdtemp(prefix="kalvor-window-")
    missing = os.path.join(directory, "missing")
    with Display() as display:
        player = Player(program, display, keep_dir=directory, args=["--dir", missing])
        try:
            player.find_window()
            # The reason in a red box across the middle of the window, for a few seconds.
            player.wait_screen("the reason in the window",
                               lambda s: s.shows([(320, 224, 4), (0, 240, 15), (639, 240, 15)]))
            code = player.wait_exit()
            want = (f"kalvor: cannot enter the game directory {missing}: "
                    "No such file or directory.\n")
            if code != 1 or player.stderr() != want or player.stdout():
                raise Failure(f"the missing directory ended the program with {code}, stderr "
                              f"{player.stderr()!r}, stdout {player.stdout()!r}")
            if os.path.exists(os.path.join(directory, SWAP)):
                raise Failure("the program made a swap file where it was started")
        finally:
            player.stop()
    return player


@SCENARIOS.add("window-keys", timeout=180)
def window_keys(program):
    # Room around the window at twice the frame for the window manager's frame.
    with Display(1600, 1200) as display:
        display.start_window_manager()
        player = Player(program, display, speaker_file=True, args=["--mute"])
        try:
            player.find_window()
            player.wait_screen("the login dialog", lambda s: s.shows(LOGIN_SCREEN))
            player.key("F11")
            player.wait_screen("the window at full screen",
                               lambda s: (s.width, s.height, s.factor) == (1600, 1200, 2)
                               and s.shows(LOGIN_SCREEN))
            # Alt+Enter is no Enter for the game: the name is not sent.
            player.type("bob")
            player.key("alt+Return")
            player.wait_screen("the window back from full screen",
                               lambda s: (s.width, s.height) == (1280, 960)
                               and s.shows(LOGIN_SCREEN))
            if player.server.from_program():
                raise Failure(f"Alt+Enter reached the game: {player.server.from_program()!r}")

            # Muted, the login's tune is not heard; F12 turns the sound on for the deal's tune.
            player.key("Return")
            server = let_in(player, b"bob")
            if player.tones():
                raise Failure(f"muted, the speaker played {player.tones()} Hz")
            player.key("F12")
            server.send(ALL, deal((1, 2, 3, 4), 1, [(b"bob", 0)], 63))
            server.expect(b"bob", SERVER, only(ROLL_CALL))
            player.wait_screen("the answer line open", lambda s: answer_indicator(s, 5))
            if not heard(player.tones(), [400, 600, 700]):
                raise Failure(f"after F12 the speaker played {player.tones()} Hz, not the deal's "
                              "tune")

            player.key("alt+x")
            player.wait_screen("the login dialog after Alt+X", lambda s: s.shows(LOGIN_SCREEN))
            player.key("Escape")
            if player.wait_exit() != 0 or len(server.from_program()) != server.checked:
                raise Failure(f"unexpected end: {server.from_program()[server.checked:]!r}")
        finally:
            player.stop()
    return player


@SCENARIOS.add("no-display", timeout=180)
def no_display(program):
    env = {k: v for k, v in os.environ.items()
           if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    directory = tempfile.mkdtemp(prefix="kalvor-window-")
    result = subprocess.run([program], cwd=directory, env=env, capture_output=True, timeout=60)
    shutil.rmtree(directory)
    err = result.stderr.decode(errors="replace")
    lines = err.splitlines()
    if (result.returncode != 1 or len(lines) != 1 or not err.endswith("\n")
            or not lines[0].startswith("kalvor: cannot open a window: ")
            or len(lines[0]) <= len("kalvor: cannot open a window: ") or result.stdout):
        raise Failure(f"without a display: exit code {result.returncode}, stderr {err!r}, "
                      f"stdout {result.stdout!r}")
    return None


def run_scenario(scenario, args):
    """Runs the scenario with the program; its player's directory goes once it passed."""
    program = os.path.abspath(args.program)
    if not os.access(program, os.X_OK):
        raise Failure(f"no program {program}")
    player = scenario(program)
    if player is not None:
        shutil.rmtree(player.dir, ignore_errors=True)


def report(outcome):
    if outcome == "failed":
        return "\n".join(player.report() for player in Player.started)
    return None


if __name__ == "__main__":
    run(SCENARIOS, run_scenario, lambda parser: parser.add_argument("program"), report)
