# SPDX-License-Identifier: GPL-2.0-or-later
"""Reading a whole swap file into its games."""

import os

from kalvor_swap import opening

from . import start_times
from .errors import ReportError, os_reason
from .games import GameOutline, GameSplitter
from .records import SPLITTING, read_records
from .tally import GameTally


def swap_path(file_arg, dir_arg, environ=os.environ):
    """FILE as given; else kalvor.swp in the game directory: --dir, else $KALVOR_DIR, else the
    current directory."""
    if file_arg:
        return file_arg
    folder = dir_arg or environ.get("KALVOR_DIR") or "."
    return os.path.join(folder, "kalvor.swp")


def open_swap(path, missing_ok=False):
    """A descriptor of the swap file, opened through no link and looked at before anything is
    read: a regular file with no other name. None for a file not there when missing_ok; every
    other fault is a ReportError."""
    try:
        return opening.open_swap(path, who="the report")
    except opening.SwapFileRefused as e:
        raise ReportError(str(e)) from None
    except OSError as e:
        if missing_ok and isinstance(e, FileNotFoundError):
            return None
        raise ReportError(f"cannot read {path}: {os_reason(e)}.") from None


def check_readable(path, missing_ok=False):
    fd = open_swap(path, missing_ok)
    if fd is not None:
        os.close(fd)


class Report:
    """The games of a whole file and the tallies of the wanted ones."""

    def __init__(self, splitter, picked, lesson=None, names=(), starts=None, changed=None):
        self.want = splitter.want
        self._splitter = splitter
        self._picked = picked
        self.lesson = lesson or []   # (number, tally) of every game, with --lesson
        self.names = set(names)      # the names the server let in, in the games read whole
        self.starts = starts or {}   # game start offset: Unix time, where a report saw it
        self.changed = changed       # the file's time of last change

    def games(self):
        return self._splitter.games()

    def pick(self):
        return self._picked


EVERY_GAME = -(1 << 30)  # a `want` whose kept tallies are all the games


def _tally_of(fd, outline, read_to, merge, starts):
    tally = GameTally(outline.start, merge)
    tally.end = outline.end
    for rec in read_records(fd, outline.start, read_to if outline.end is None else outline.end):
        tally.feed(rec)
    tally.file_time = os.fstat(fd).st_mtime if outline.end is None else None
    tally.start_time = starts.get(outline.start)
    return tally


def read_games(path, want, merge=None, lesson=False):
    """The file's games (a Report). It is read twice: once for the records that split it into
    games and sum each one up, passing every other record over inside the regular expression's
    search; then the wanted game's bytes alone (every game's, for a lesson), every record of
    them. A game's records are all those from its start to the next game's, so the two readings
    see the same records."""
    fd = open_swap(path)
    try:
        st = os.fstat(fd)
        starts = start_times.known(st.st_dev, st.st_ino)
        splitter = GameSplitter(EVERY_GAME if lesson else want, tally=GameOutline)
        reading = read_records(fd, 0, selection=SPLITTING)
        while True:
            try:
                splitter.feed(next(reading))
            except StopIteration as done:
                read_to = done.value  # what the second reading may read of a growing file
                break
        splitter.finish()
        names, every = set(), []
        outlines = list(splitter.kept) if lesson else [splitter.pick()]
        for picked in outlines:
            if picked is None:
                continue
            number, outline = picked
            names.update(outline.players)
            every.append((number, _tally_of(fd, outline, read_to, merge, starts)))
        picked = every[-1] if every and not lesson else None
    except OSError as e:
        raise ReportError(f"cannot read {path}: {os_reason(e)}.")
    finally:
        os.close(fd)
    return Report(splitter, picked, every if lesson else None, names, starts, st.st_mtime)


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
