# SPDX-License-Identifier: GPL-2.0-or-later
"""Splitting a swap file into games. A game runs from a server's start, its probe ("w" from
"$$$$$$$" to "SERVER"), to the next server's start. A probe that a running server answers ("x"
to "$$$$$$$") was a second server that gave up: the game goes on. Until one or the other is
seen the records wait: a started server's first record is its deal to nobody (a "g" with no
players), an answer comes at the running server's next poll."""

from collections import deque
from typing import NamedTuple

from kalvor_swap import (ALL, DEAL, LOGIN_ACCEPTED, PROBE, SERVER, SERVER_RUNNING,
                         STARTING_SERVER, kind, read_deal)

from .tally import GameTally


class GameSummary(NamedTuple):
    number: int
    start: int
    deals: int
    players: int
    first_numbers: tuple   # None without a deal
    last_numbers: tuple


class _Numbers(NamedTuple):
    numbers: tuple


class _LetIn:
    let_in = True


_LET_IN = _LetIn()


class GameOutline:
    """What a game's summary needs, and all it takes in: the numbers of its deals and the names
    the server let in. It is fed the records SPLITTING finds (a tally of them would be the
    same, for the summary); the report reads the wanted game again for its tally."""

    def __init__(self, start, merge=None):
        self.start = start
        self.end = None
        self.deals = []
        self.players = {}

    def feed(self, rec):
        if rec.sender != SERVER:
            return
        what = kind(rec.body)
        if what == DEAL and rec.recipient == ALL:
            self.deals.append(_Numbers(read_deal(rec.body).numbers))
        elif what == LOGIN_ACCEPTED:
            self.players[rec.recipient] = _LET_IN


def summarize(number, tally):
    deals = tally.deals
    return GameSummary(number, tally.start, len(deals),
                       sum(1 for p in tally.players.values() if p.let_in),
                       deals[0].numbers if deals else None, deals[-1].numbers if deals else None)


def _is_probe(rec):
    return rec.sender == STARTING_SERVER and rec.recipient == SERVER and kind(rec.body) == PROBE


def _is_answer(rec):
    return (rec.sender == SERVER and rec.recipient == STARTING_SERVER
            and kind(rec.body) == SERVER_RUNNING)


def _is_deal_to_nobody(rec):
    return (rec.sender == SERVER and rec.recipient == ALL and kind(rec.body) == DEAL
            and read_deal(rec.body).players == 0)


class GameSplitter:
    """Feeds every record to the tally of its game. Keeps whole tallies only of the games that
    `want` can still mean (the Nth from 1, or the last -N), and a summary of every game."""

    def __init__(self, want=-1, merge=None, tally=GameTally):
        self.want = want
        self.merge = merge       # for every game's tally: names counted as another
        self.tally = tally       # what a game is summed up in
        self.summaries = []      # of the games that have ended
        self.kept = deque(maxlen=-want if want < 0 else None)  # (number, tally)
        # Records before any probe: a game whose start is not here.
        self.current = tally(0, merge)
        self.number = 0          # of the current game, 0 while it is that headless one
        self.pending = None      # the records behind a probe not yet decided
        self._resumed = False    # the current tally stands for games summed up elsewhere

    def resume(self, summaries, number):
        """Goes on as if the games up to `number` had been read (their summaries are given) and
        the next record were the start of the game after them."""
        self.summaries = list(summaries)
        self.kept.clear()
        self.number = number
        self.current = self.tally(0, self.merge)
        self.pending = None
        self._resumed = True

    def feed(self, rec):
        if self.pending is not None:
            if _is_answer(rec):
                for r in self.pending:
                    self.current.feed(r)
                self.pending = None
            elif _is_probe(rec):
                self._start_game()
                self.pending = [rec]
                return
            elif _is_deal_to_nobody(rec):
                self._start_game()
            else:
                self.pending.append(rec)
                return
        elif _is_probe(rec):
            self.pending = [rec]
            return
        self.current.feed(rec)

    def _start_game(self):
        """The pending probe was a server's start: its records open a new game."""
        self.current.end = self.pending[0].offset
        self._end_game()
        self.number += 1
        self.current = self.tally(self.pending[0].offset, self.merge)
        for r in self.pending:
            self.current.feed(r)
        self.pending = None

    def _end_game(self):
        if self._resumed:  # the game ending was summed up already
            self._resumed = False
            return
        # A headless game counts only where it dealt: else it is just what came before the
        # first server's start.
        if self.number == 0 and not self.current.deals:
            return
        if self.number == 0:
            self.number = 1
        self.summaries.append(summarize(self.number, self.current))
        if self.want < 0 or self.want == self.number:
            self.kept.append((self.number, self.current))

    def finish(self):
        """At the end of the file: a probe still waiting was a server's start."""
        if self.pending is not None:
            self._start_game()
        self._end_game()
        self.current = None

    def games(self):
        """Summaries of every game seen, the one still running included (with finish() first,
        every game)."""
        out = list(self.summaries)
        if self.current is not None and (self.number or self.current.deals):
            out.append(summarize(self.number or 1, self.current))
        return out

    def running(self):
        """The number and tally of the game still being fed, or None."""
        if self.current is None or not (self.number or self.current.deals):
            return None
        return self.number or 1, self.current

    def pick(self):
        """(number, tally) of the wanted game among those seen so far, the one still running
        included, or None when there is none."""
        running = self.running()
        count = len(self.summaries) + (running is not None)
        n = self.want if self.want > 0 else count + 1 + self.want
        if running is not None and running[0] == n:
            return running
        for number, tally in self.kept:
            if number == n:
                return number, tally
        return None
