# SPDX-License-Identifier: GPL-2.0-or-later
"""Opening the swap file of a game directory as the programs open it (swap/opening.cpp). Anybody
who plays may write the directory, and a link planted there must not take a tool into somebody's
own files: the file is opened through no link (O_NOFOLLOW), without waiting on a FIFO
(O_NONBLOCK, which changes nothing for a regular file), and it must be a regular file with no
other name (a hard link's other name may be somebody's own file)."""

import os
import stat

__all__ = ["READ_FLAGS", "WRITE_FLAGS", "SwapFileRefused", "open_swap", "refusal"]

_COMMON = os.O_NOFOLLOW | os.O_NONBLOCK | os.O_NOCTTY | os.O_CLOEXEC
READ_FLAGS = os.O_RDONLY | _COMMON
WRITE_FLAGS = os.O_WRONLY | os.O_APPEND | os.O_CREAT | _COMMON


class SwapFileRefused(OSError):
    """A swap file a tool may not read or write; its sentence says why."""


def _kind(mode):
    for test, kind in ((stat.S_ISDIR, "a directory"), (stat.S_ISFIFO, "a FIFO"),
                       (stat.S_ISCHR, "a character device"), (stat.S_ISBLK, "a block device"),
                       (stat.S_ISSOCK, "a socket")):
        if test(mode):
            return kind
    return "not a regular file"


def refusal(path, st, who, reading=True):
    """The sentence for what lies at path (st from lstat or fstat) when `who` may not read it
    (or, reading=False, write to it), or None."""
    if stat.S_ISLNK(st.st_mode):
        return f"{path} is a symbolic link; {who} will not {'read' if reading else 'write'} " \
               "through it."
    if not stat.S_ISREG(st.st_mode):
        return f"{path} is {_kind(st.st_mode)}, not a swap file."
    if st.st_nlink > 1:
        return (f"{path} has {st.st_nlink} hard links; {who} will not "
                f"{'read' if reading else 'write to'} a file that has other names.")
    return None


def open_swap(path, write=False, who="kalvor_swap"):
    """A descriptor of the swap file at path, for appending (made when missing) or reading.
    SwapFileRefused for a link, something not a regular file, or a file with other names; any
    other failure, a missing file to read among them, is the OSError of the call."""
    try:
        fd = os.open(path, WRITE_FLAGS if write else READ_FLAGS, 0o666)
    except OSError:
        try:  # a link refuses the opening (ELOOP), a socket too (ENXIO): say what the name is
            why = refusal(path, os.lstat(path), who, not write)
        except OSError:
            why = None
        if why:
            raise SwapFileRefused(why) from None
        raise
    try:
        why = refusal(path, os.fstat(fd), who, not write)
    except OSError:
        os.close(fd)
        raise
    if why:
        os.close(fd)
        raise SwapFileRefused(why)
    return fd
