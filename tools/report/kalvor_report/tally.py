# SPDX-License-Identifier: GPL-2.0-or-later
"""One game's record by record: the players the server let in, their scores and verdicts, the
deals and the chat. Only the server's word counts for scores and verdicts, as in the player's
program: a record about them must come from "SERVER"."""

from dataclasses import dataclass, field

from kalvor_swap import (ALL, ANSWER, CHAT, DEAL, MOST_SCORE, MOST_TOP, POSSIBLE_ANSWER,
                         LOGIN_ACCEPTED, RIGHT, ROLL_CALL, SERVER, STANDING, WRONG, BodyReader,
                         kind, read_chat, read_possible_answer, read_right, read_standing,
                         read_wrong)


def clamp_score(score):
    return max(0, min(score, MOST_SCORE))


@dataclass
class Player:
    name: bytes
    let_in: bool = False      # a "q" was addressed to it in this game
    score: int = None         # None until its first standing record ("h")
    right: int = 0
    wrong: int = 0
    first: int = 0
    deals: int = 0            # deals in which it answered the roll call
    last_roll_call: int = 0   # the deal of its last counted roll-call answer
    history: list = field(default_factory=list)  # (deal, score at that deal's end)
    last_seen: int = 0        # the last deal it took part in (roll call, answer, the server's word)
    let_in_deal: int = 0      # the deal running when the server last let it in


@dataclass
class Turn:
    """One student's part in one deal."""
    present: bool = False     # answered the roll call
    sent: bytes = None        # the first answer's body ("f" and what follows)
    verdict: bytes = None     # RIGHT or WRONG: the first verdict's kind
    points: int = None        # gained ("k") or taken ("l")
    later: int = None         # "k": seconds since the deal's first right answer
    reason: bytes = None      # "l": the letter
    value: int = None         # "l" for a value that is not 24: the value

    def counted(self):
        """A row of students.csv: it answered the roll call or sent an answer."""
        return self.present or self.sent is not None


@dataclass
class Deal:
    number: int               # 1 for the game's first deal
    offset: int               # of its "g"
    numbers: tuple
    players: int              # the server's player count in the deal broadcast
    possible_answer: bytes = None  # from "v", None until the deal is over
    right: int = 0
    wrong: int = 0
    first_name: bytes = None  # who was right first
    present: int = 0          # players who answered the roll call
    laters: list = field(default_factory=list)  # seconds behind the first, per right answer
    turns: dict = field(default_factory=dict)   # name: Turn
    seconds: int = 0          # the seconds to answer in, as the broadcast tells
    seen_at: float = None     # the wall-clock time it was first read, while following
    judged: list = field(default_factory=list)  # names in the order of their first verdict


@dataclass
class ChatLine:
    offset: int
    deal: int                 # the deal running when it was sent, 0 before the first
    sender: bytes
    recipient: bytes
    text: bytes


class GameTally:
    def __init__(self, start, merge=None):
        self.start = start       # offset of the server's probe, or 0 for a game without one
        self.end = None          # where the next game starts; None: at the end of the file
        self.file_time = None    # the file's time of last change, when this is its last game
        self.start_time = None   # when the game began, where a report saw it (start_times)
        self.merge = merge or {}  # name: the name it is counted as
        self.players = {}
        self.deals = []
        self.chat = []
        self.records = 0
        self.ended_deals = 0     # deals whose "v" has come

    def player(self, name):
        p = self.players.get(name)
        if p is None:
            p = self.players[name] = Player(name)
        return p

    def turn(self, name):
        d = self.deals[-1]
        t = d.turns.get(name)
        if t is None:
            t = d.turns[name] = Turn()
        return t

    def feed(self, rec):
        self.records += 1
        if self.merge:
            rec = rec._replace(sender=self.merge.get(rec.sender, rec.sender),
                               recipient=self.merge.get(rec.recipient, rec.recipient))
        body = rec.body
        what = kind(body)
        if what == CHAT:
            self.chat.append(ChatLine(rec.offset, len(self.deals), rec.sender, rec.recipient,
                                      read_chat(body)))
        elif what == ROLL_CALL:
            if rec.recipient == SERVER and self.deals:
                p = self.player(rec.sender)
                p.last_seen = len(self.deals)
                self.turn(rec.sender).present = True
                if p.last_roll_call != len(self.deals):
                    p.last_roll_call = len(self.deals)
                    p.deals += 1
                    self.deals[-1].present += 1
        elif what == ANSWER:
            if rec.recipient == SERVER and self.deals:
                self.player(rec.sender).last_seen = len(self.deals)
                t = self.turn(rec.sender)
                if t.sent is None:
                    t.sent = body
        elif rec.sender == SERVER:
            handler = self._server_kinds.get(what)
            if handler is not None:
                handler(self, rec)

    def _deal(self, rec):
        if rec.recipient != ALL:
            return
        # Not read_deal: the seconds are taken where the top count says they are, even in a
        # body too short for that many entries, as the report has always counted them.
        r = BodyReader(rec.body)
        numbers = tuple(r.byte_field() for _ in range(4))
        players = r.byte_field()
        top = max(0, min(r.byte_field(), MOST_TOP))
        r.at += 15 * top  # the top three's names and scores: the report keeps its own
        seconds = r.digits(3) - 3  # the deal's time, as the server counts it at the broadcast
        self._close_deal()
        self.deals.append(Deal(len(self.deals) + 1, rec.offset, numbers, players,
                               seconds=seconds))

    def _deal_over(self, rec):
        if rec.recipient != ALL or not self.deals:
            return
        d = self.deals[-1]
        if d.possible_answer is None:
            self.ended_deals += 1
        d.possible_answer = read_possible_answer(rec.body)

    def _let_in(self, rec):
        p = self.player(rec.recipient)
        p.let_in = True
        p.let_in_deal = len(self.deals)

    def _standing(self, rec):
        p = self.player(rec.recipient)
        p.score = clamp_score(read_standing(rec.body).score)
        p.last_seen = len(self.deals)

    def _right(self, rec):
        points, place, later = read_right(rec.body)
        p = self.player(rec.recipient)
        p.right += 1
        if place == 1:
            p.first += 1
        if p.score is not None:
            p.score = clamp_score(p.score + points)
        p.last_seen = len(self.deals)
        if self.deals:
            t = self.turn(rec.recipient)
            if t.verdict is None:
                t.verdict, t.points, t.later = RIGHT, points, later
                self.deals[-1].judged.append(rec.recipient)
            d = self.deals[-1]
            d.right += 1
            d.laters.append(later)
            if place == 1 and d.first_name is None:
                d.first_name = rec.recipient

    def _wrong(self, rec):
        letter, value, fine = read_wrong(rec.body)  # value: None but for a value not 24
        p = self.player(rec.recipient)
        p.wrong += 1
        if p.score is not None:
            p.score = clamp_score(p.score - fine)
        p.last_seen = len(self.deals)
        if self.deals:
            self.deals[-1].wrong += 1
            t = self.turn(rec.recipient)
            if t.verdict is None:
                t.verdict, t.points, t.reason, t.value = WRONG, fine, letter, value
                self.deals[-1].judged.append(rec.recipient)

    _server_kinds = {DEAL: _deal, POSSIBLE_ANSWER: _deal_over, LOGIN_ACCEPTED: _let_in,
                     STANDING: _standing, RIGHT: _right, WRONG: _wrong}

    def _close_deal(self):
        """Each scored player's score as the deal that is ending leaves it, for the players
        that took part in it: a player that has left has no score in the deals it missed."""
        if not self.deals:
            return
        n = len(self.deals)
        for p in self.players.values():
            if p.score is not None and p.last_seen == n:
                p.history.append((n, p.score))

    def score_history(self, p):
        """(deal, score) after each deal the player had a score in and took part in, the
        running deal included."""
        if p.score is None or not self.deals or p.last_seen != len(self.deals):
            return list(p.history)
        return p.history + [(len(self.deals), p.score)]

    def students(self):
        """The names the server let in, in byte order."""
        return sorted(p.name for p in self.players.values() if p.let_in)
