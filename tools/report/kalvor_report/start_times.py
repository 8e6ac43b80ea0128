# SPDX-License-Identifier: GPL-2.0-or-later
"""When each game began. A swap file holds no clock, so the report notes the time itself when
it sees a game begin while following (the board does, all lesson long), in a file of the
teacher's own: ~/.local/state/kalvor-report/starts (or $XDG_STATE_HOME), one line a game:
device, inode and offset of the swap file's game start, and the Unix time. Later reports of the
same file read the times from there."""

import os

MOST_BYTES = 1 << 20  # a journal grown past this is read no further: old games lose their times


def journal_path(environ=os.environ):
    state = environ.get("XDG_STATE_HOME") or os.path.join(environ.get("HOME", "/"),
                                                          ".local", "state")
    return os.path.join(state, "kalvor-report", "starts")


def known(dev, ino, path=None):
    """{offset: Unix time} of the games of the file (dev, ino) that a report saw begin."""
    out = {}
    try:
        with open(path or journal_path(), "rb") as f:
            text = f.read(MOST_BYTES).decode("ascii", "replace")
    except OSError:
        return out
    for line in text.splitlines():
        parts = line.split()
        if len(parts) != 4:
            continue
        try:
            d, i, offset, t = int(parts[0]), int(parts[1]), int(parts[2]), float(parts[3])
        except ValueError:
            continue
        if (d, i) == (dev, ino):
            out.setdefault(offset, t)
    return out


def note(dev, ino, offset, when, path=None):
    """Adds a game's start; a journal that cannot be written costs only the time."""
    path = path or journal_path()
    try:
        os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
        fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT | os.O_NOFOLLOW, 0o600)
        try:
            os.write(fd, f"{dev} {ino} {offset} {when:.0f}\n".encode("ascii"))
        finally:
            os.close(fd)
    except OSError:
        pass
