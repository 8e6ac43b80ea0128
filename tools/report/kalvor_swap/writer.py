# SPDX-License-Identifier: GPL-2.0-or-later
"""Appending to the swap file as the programs append (swap/appending.cpp): one write at the end,
under an exclusive lock on the whole file where one can be had without holding anybody up. A
file system without locks, or a holder that does not let go within about a second, does not
stop the write: it goes out without the lock."""

import errno
import fcntl
import os
import time

from .framing import record
from .opening import open_swap

__all__ = ["LOCK_WAIT", "append", "lock", "send", "unlock"]

LOCK_WAIT = 1.0  # seconds

# Set when a wait for the lock ran out: it has a holder that does not let go (a stopped program).
# Until the lock is seen free again, no write waits for it.
_stuck = False


def lock(fd, wait=LOCK_WAIT):
    """Takes the append lock on an open file: True with the lock held, False when there is none
    to be had in time (a file system without locks, a holder that does not let go)."""
    global _stuck
    give_up = time.monotonic() + wait
    pause = 0.00005
    while True:
        try:
            # POSIX record locks (fcntl F_SETLK on the whole file), the programs' own kind.
            fcntl.lockf(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
            _stuck = False
            return True
        except OSError as e:
            if e.errno not in (errno.EACCES, errno.EAGAIN):
                return False  # no locks on this file system
        if _stuck:
            return False
        if time.monotonic() >= give_up:
            _stuck = True
            return False
        time.sleep(pause)
        pause = min(pause * 2, 0.005)


def unlock(fd):
    fcntl.lockf(fd, fcntl.LOCK_UN)


def append(path, data, lock_wait=LOCK_WAIT):
    """Appends bytes (records, or anything else) in one write, made if missing, under the append
    lock as the programs take it; through no link, to no file with other names
    (opening.SwapFileRefused)."""
    fd = open_swap(path, write=True)
    try:
        locked = lock(fd, lock_wait)
        try:
            os.write(fd, data)
        finally:
            if locked:
                unlock(fd)
    finally:
        os.close(fd)


def send(path, sender, recipient, body, lock_wait=LOCK_WAIT):
    """Appends one record, its fields as given, with one write."""
    append(path, record(sender, recipient, body), lock_wait)
