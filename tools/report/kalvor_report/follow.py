# SPDX-License-Identifier: GPL-2.0-or-later
"""Following a game while it runs: every poll reads what the file gained since the last one
(and the record its end had cut short), and the report is rewritten when a deal begins or
ends. A file that became shorter, or was replaced, is read again from its beginning; one that
became a link or got a second name ends the report, as it would have refused to start."""

import os
import time

from . import start_times
from .errors import ReportError, os_reason
from .games import GameOutline, GameSplitter
from .reading import open_swap
from .records import SPLITTING, read_records

POLL_SECONDS = 0.5
# While a long file is read, a stop is looked for this often (about a millisecond of reading).
STOP_LOOK_RECORDS = 4096
# A first read of a file longer than this sums up the games before the ones it may show from the
# server's records alone, as the report without --follow does.
SKIP_AHEAD_BYTES = 4 << 20


class Follower:
    def __init__(self, path, want, merge=None):
        self.path = path
        self.want = want
        self.merge = merge
        self.polls = 0           # reads that counted: the first reads what was there before
        self._starts = set()     # the game starts seen, (dev, ino, offset)
        self._restart(None)

    def _restart(self, identity):
        self.identity = identity
        self.place = 0
        self.splitter = GameSplitter(self.want, self.merge)

    def poll(self, stopping=lambda: False):
        """Reads what is new. False when the file is not there (yet). A stop asked for while a
        long file is read ends the read at once; what it had read is forgotten. Anything but a
        regular file with one name (a link planted since the last poll) is a ReportError, as
        when the report started."""
        fd = open_swap(self.path, missing_ok=True)
        if fd is None:
            return False
        try:
            st = os.fstat(fd)
            identity = (st.st_dev, st.st_ino)
            if identity != self.identity or st.st_size < self.place:
                self._restart(identity)
            if self.place == 0 and st.st_size > SKIP_AHEAD_BYTES:
                if not self._skip_ahead(fd, st.st_size, stopping):
                    self._restart(None)
                    return True
            reading = read_records(fd, self.place, st.st_size, stopping=stopping)
            fed = 0
            while True:
                try:
                    self.splitter.feed(next(reading))
                except StopIteration as done:
                    if done.value is None:
                        break
                    self.place = done.value
                    self._stamp(time.time(), st.st_mtime, identity)
                    return True
                fed += 1
                if fed % STOP_LOOK_RECORDS == 0 and stopping():
                    break
            self._restart(None)  # half a read counts for nothing
            return True
        except OSError as e:
            raise ReportError(f"cannot read {self.path}: {os_reason(e)}.")
        finally:
            os.close(fd)

    def _skip_ahead(self, fd, size, stopping):
        """The games before the first one `want` may come to mean, summed up from the server's
        records alone; reading record by record goes on at that game's start. False when a stop
        came first."""
        light = GameSplitter(self.want, tally=GameOutline)
        reading = read_records(fd, 0, size, stopping=stopping, selection=SPLITTING)
        while True:
            try:
                light.feed(next(reading))
            except StopIteration as done:
                if done.value is None:
                    return False
                break
        starts = [(s.number, s.start) for s in light.summaries]
        running = light.running()
        if running is not None:
            starts.append((running[0], running[1].start))
        if self.want < 0:
            target = starts[max(0, len(starts) + self.want)] if starts else None
        else:
            target = next((g for g in starts if g[0] == self.want), starts[-1] if starts else None)
        if target is None or target[1] == 0:
            return True  # read from the beginning
        number, start = target
        self.splitter.resume([s for s in light.summaries if s.number < number], number - 1)
        self.place = start
        return True

    def _stamp(self, now, changed, identity=None):
        """The time a deal was read, for the deals begun since the last read: a deal read at
        the first read began at a time nobody saw. A game seen beginning is noted in the
        journal of start times."""
        self.polls += 1
        running = self.splitter.running()
        if running is None:
            return
        tally = running[1]
        tally.file_time = changed
        if identity is not None and (*identity, tally.start) not in self._starts:
            self._starts.add((*identity, tally.start))
            if self.polls > 1 and tally.start:
                start_times.note(*identity, tally.start, now)
                tally.start_time = now
        if self.polls > 1 and tally.deals and tally.deals[-1].seen_at is None:
            tally.deals[-1].seen_at = now

    def shown(self):
        """(number, tally, count of games) of the game followed, or None before it exists."""
        picked = self.splitter.pick()
        if picked is None:
            return None
        return picked[0], picked[1], len(self.splitter.games())


def state_of(shown):
    """What a rewrite depends on: the game, its deals begun and ended, how many games."""
    if shown is None:
        return None
    number, tally, games = shown
    return number, len(tally.deals), tally.ended_deals, games


def follow(path, want, write, stopping, note, poll_seconds=POLL_SECONDS, merge=None,
           board=None):
    """Calls write(number, tally, games) at the start and whenever a deal begins or ends, and
    board(number, tally) (when given) after every read, until stopping() is true.
    note(sentence) tells the user what it waits for."""
    follower = Follower(path, want, merge)
    written = None
    waiting_said = None
    while not stopping():
        present = follower.poll(stopping)
        if stopping():
            break
        shown = follower.shown()
        state = state_of(shown)
        if shown is not None and board is not None:
            board(shown[0], shown[1])
        if shown is not None and state != written:
            write(*shown)
            written = state
        elif shown is None:
            why = "the file" if not present else "the game"
            if waiting_said != why:
                note(f"waiting for {why}: {path}" if why == "the file"
                     else f"waiting for game {want} in {path}")
                waiting_said = why
        time.sleep(poll_seconds)
