# SPDX-License-Identifier: GPL-2.0-or-later
"""One game's record by record: the players the server let in, their scores and verdicts, the
deals and the chat. Only the server's word counts for scores and verdicts, as in the player's
program: a record about them must come from "SERVER"."""

from dataclasses import dataclass, field

from .fields import BodyReader

SERVER = b"SERVER"
ALL = b"ALL"
MAX_SCORE = 9999  # the server keeps every score within 0..9999


def clamp_score(score):
    return max(0, min(score, MAX_SCORE))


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


@dataclass
class ChatLine:
    offset: int
    deal: int                 # the deal running when it was sent, 0 before the first
    sender: bytes
    recipient: bytes
    text: bytes


class GameTally:
    def __init__(self, start):
        self.start = start       # offset of the server's probe, or 0 for a game without one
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

    def feed(self, rec):
        self.records += 1
        body = rec.body
        kind = body[:1]
        if kind == b"s":
            self.chat.append(ChatLine(rec.offset, len(self.deals), rec.sender, rec.recipient,
                                      body[1:]))
        elif kind == b"e":
            if rec.recipient == SERVER and self.deals:
                p = self.player(rec.sender)
                if p.last_roll_call != len(self.deals):
                    p.last_roll_call = len(self.deals)
                    p.deals += 1
                    self.deals[-1].present += 1
        elif rec.sender == SERVER:
            handler = self._server_kinds.get(kind)
            if handler is not None:
                handler(self, rec)

    def _deal(self, rec):
        if rec.recipient != ALL:
            return
        r = BodyReader(rec.body)
        numbers = tuple(r.byte_field() for _ in range(4))
        players = r.byte_field()
        self._close_deal()
        self.deals.append(Deal(len(self.deals) + 1, rec.offset, numbers, players))

    def _deal_over(self, rec):
        if rec.recipient != ALL or not self.deals:
            return
        d = self.deals[-1]
        if d.possible_answer is None:
            self.ended_deals += 1
        d.possible_answer = rec.body[1:]

    def _let_in(self, rec):
        self.player(rec.recipient).let_in = True

    def _standing(self, rec):
        self.player(rec.recipient).score = clamp_score(BodyReader(rec.body).digits(5))

    def _right(self, rec):
        r = BodyReader(rec.body)
        points, place, later = r.digits(3), r.digits(3), r.digits(3)
        p = self.player(rec.recipient)
        p.right += 1
        if place == 1:
            p.first += 1
        if p.score is not None:
            p.score = clamp_score(p.score + points)
        if self.deals:
            d = self.deals[-1]
            d.right += 1
            d.laters.append(later)
            if place == 1 and d.first_name is None:
                d.first_name = rec.recipient

    def _wrong(self, rec):
        r = BodyReader(rec.body)
        if r.letter() == b"n":
            r.digits(5)  # the value of the wrong answer
        fine = r.digits(2)
        p = self.player(rec.recipient)
        p.wrong += 1
        if p.score is not None:
            p.score = clamp_score(p.score - fine)
        if self.deals:
            self.deals[-1].wrong += 1

    _server_kinds = {b"g": _deal, b"v": _deal_over, b"q": _let_in, b"h": _standing,
                     b"k": _right, b"l": _wrong}

    def _close_deal(self):
        """Each scored player's score as the deal that is ending leaves it."""
        if not self.deals:
            return
        n = len(self.deals)
        for p in self.players.values():
            if p.score is not None:
                p.history.append((n, p.score))

    def score_history(self, p):
        """(deal, score) after each deal the player had a score in, the running deal included."""
        if p.score is None or not self.deals:
            return list(p.history)
        return p.history + [(len(self.deals), p.score)]
