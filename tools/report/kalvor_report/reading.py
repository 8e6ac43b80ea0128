# SPDX-License-Identifier: GPL-2.0-or-later
"""Reading a whole swap file into its games."""

import os

from .errors import ReportError, os_reason
from .games import GameSplitter
from .records import iter_file


def swap_path(file_arg, dir_arg, environ=os.environ):
    """FILE as given; else kalvor.swp in the game directory: --dir, else $KALVOR_DIR, else the
    current directory."""
    if file_arg:
        return file_arg
    folder = dir_arg or environ.get("KALVOR_DIR") or "."
    return os.path.join(folder, "kalvor.swp")


def check_readable(path):
    try:
        with open(path, "rb"):
            pass
    except IsADirectoryError:
        raise ReportError(f"{path} is a directory, not a swap file.")
    except OSError as e:
        raise ReportError(f"cannot read {path}: {os_reason(e)}.")


def read_games(path, want):
    """A finished GameSplitter over the whole file."""
    check_readable(path)
    splitter = GameSplitter(want)
    try:
        for rec in iter_file(path):
            splitter.feed(rec)
    except OSError as e:
        raise ReportError(f"cannot read {path}: {os_reason(e)}.")
    splitter.finish()
    return splitter


def pick_game(splitter, path):
    """(number, tally, count of games) of the wanted game, or a sentence saying why not."""
    games = splitter.games()
    if not games:
        raise ReportError(f"{path} holds no game: no server has started in it.")
    picked = splitter.pick()
    if picked is None:
        raise ReportError(f"there is no game {splitter.want} in {path}: it holds "
                          f"{len(games)} game{'s' if len(games) != 1 else ''} "
                          f"(1 to {len(games)}, or -1 to -{len(games)} from the last).")
    return picked[0], picked[1], len(games)
