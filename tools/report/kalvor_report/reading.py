# SPDX-License-Identifier: GPL-2.0-or-later
"""Reading a whole swap file into its games."""

import os
import stat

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


# O_NOFOLLOW: anybody who plays may write the game directory, and a link planted there must not
# take the report into somebody's own files. O_NONBLOCK: a FIFO must not wait for a writer; it
# changes nothing for a regular file.
_FLAGS = os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC


def _kind(mode):
    for test, kind in ((stat.S_ISDIR, "a directory"), (stat.S_ISFIFO, "a FIFO"),
                       (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"),
                       (stat.S_ISSOCK, "a socket")):
        if test(mode):
            return kind
    return "not a regular file"


def _refuse(path, st):
    """The sentence for something at path that is not a swap file the report may read, or
    None."""
    if stat.S_ISLNK(st.st_mode):
        return f"{path} is a symbolic link; the report will not read through it."
    if not stat.S_ISREG(st.st_mode):
        return f"{path} is {_kind(st.st_mode)}, not a swap file."
    if st.st_nlink > 1:
        # Another name of the file, made with a hard link, may be somebody's own file.
        return (f"{path} has {st.st_nlink} hard links; the report will not read a file that "
                "has other names.")
    return None


def open_swap(path, missing_ok=False):
    """A descriptor of the swap file, opened through no link and looked at before anything is
    read: a regular file with no other name. None for a file not there when missing_ok; every
    other fault is a ReportError."""
    try:
        fd = os.open(path, _FLAGS)
    except OSError as e:
        if missing_ok and isinstance(e, FileNotFoundError):
            return None
        try:  # a link refuses the opening (ELOOP), a socket too (ENXIO): say what the name is
            why = _refuse(path, os.lstat(path))
        except OSError:
            why = None
        raise ReportError(why or f"cannot read {path}: {os_reason(e)}.")
    try:
        why = _refuse(path, os.fstat(fd))
    except OSError as e:
        why = f"cannot read {path}: {os_reason(e)}."
    if why:
        os.close(fd)
        raise ReportError(why)
    return fd


def check_readable(path, missing_ok=False):
    fd = open_swap(path, missing_ok)
    if fd is not None:
        os.close(fd)


class Report:
    """The games of a whole file and the tally of the wanted one."""

    def __init__(self, splitter, picked):
        self.want = splitter.want
        self._splitter = splitter
        self._picked = picked

    def games(self):
        return self._splitter.games()

    def pick(self):
        return self._picked


def read_games(path, want, merge=None):
    """The file's games (a Report). It is read twice: once for the records that split it into
    games and sum each one up, passing every other record over inside the regular expression's
    search; then the wanted game's bytes alone, every record of them. A game's records are all
    those from its start to the next game's, so the two readings see the same records."""
    fd = open_swap(path)
    try:
        splitter = GameSplitter(want, tally=GameOutline)
        reading = read_records(fd, 0, selection=SPLITTING)
        while True:
            try:
                splitter.feed(next(reading))
            except StopIteration as done:
                read_to = done.value  # what the second reading may read of a growing file
                break
        splitter.finish()
        picked = splitter.pick()
        if picked is not None:
            number, outline = picked
            tally = GameTally(outline.start, merge)
            tally.end = outline.end
            for rec in read_records(fd, outline.start,
                                    read_to if outline.end is None else outline.end):
                tally.feed(rec)
            tally.file_time = os.fstat(fd).st_mtime if outline.end is None else None
            picked = number, tally
    except OSError as e:
        raise ReportError(f"cannot read {path}: {os_reason(e)}.")
    finally:
        os.close(fd)
    return Report(splitter, picked)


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
