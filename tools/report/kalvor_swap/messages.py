# SPDX-License-Identifier: GPL-2.0-or-later
"""The messages the programs send each other: the kind letter that begins every body, and for
each body with fields one builder and one parser, byte for byte as the programs build and read
them (swap/messages.cpp). Parsers are lenient: anybody can write a record, so a field that the
body does not hold reads as 0 (or an empty name)."""

from typing import NamedTuple

__all__ = ["PROBE", "SERVER_RUNNING", "LOGIN", "LOGIN_ACCEPTED", "NAME_TAKEN", "SERVER_FULL",
           "DEAL", "ROLL_CALL", "STANDING", "LOST_LINE", "ANSWER", "RIGHT", "WRONG",
           "POSSIBLE_ANSWER", "CHAT", "KINDS", "VERDICTS", "NO_ANSWER_CLAIM", "EXPRESSION",
           "NO_ANSWER", "BROKEN", "VALUE", "CLAIM", "NUMBERS", "REASONS", "WRONG_POINTS",
           "MOST_TOP", "MOST_SCORE", "ROOM", "NAME_FIELD", "kind", "digits", "BodyReader", "only",
           "login_accepted", "read_login_accepted", "Deal", "deal", "read_deal", "Standing",
           "standing", "read_standing", "Right", "right", "read_right", "Wrong", "wrong",
           "read_wrong", "no_answer_claim", "answer", "claims_no_answer", "read_answer",
           "possible_answer", "says_no_answer", "read_possible_answer", "chat", "read_chat"]

# The letter that begins a body, named for what the body says.
PROBE = b"w"             # a starting server asks "SERVER" whether one runs
SERVER_RUNNING = b"x"    # the running server's reply to the probe
LOGIN = b"o"
LOGIN_ACCEPTED = b"q"    # with the seconds left in the running deal
NAME_TAKEN = b"p"        # or reserved
SERVER_FULL = b"y"
DEAL = b"g"              # the numbers, the player count, the top three, the seconds
ROLL_CALL = b"e"         # a player's "here" in answer to a deal
STANDING = b"h"          # the player's score, the neighbours' scores, the rank
LOST_LINE = b"r"         # the server does not know the sender (any more)
ANSWER = b"f"
RIGHT = b"k"
WRONG = b"l"
POSSIBLE_ANSWER = b"v"   # one possible answer of the deal just ended, or "No Answer"
CHAT = b"s"
KINDS = (PROBE, SERVER_RUNNING, LOGIN, LOGIN_ACCEPTED, NAME_TAKEN, SERVER_FULL, DEAL, ROLL_CALL,
         STANDING, LOST_LINE, ANSWER, RIGHT, WRONG, POSSIBLE_ANSWER, CHAT)
VERDICTS = (RIGHT, WRONG)

# The byte after "f": the claim that the deal has no solution, or an expression behind it.
NO_ANSWER_CLAIM = b"i"
EXPRESSION = b"j"
NO_ANSWER = b"No Answer"  # the "v" of a deal without a solution

# Why an answer is wrong: the letter after "l".
BROKEN = b"m"    # the evaluator rejects the expression
VALUE = b"n"     # a valid expression of the dealt numbers whose value is not 24
CLAIM = b"t"     # No Answer claimed for a deal that has one
NUMBERS = b"u"   # not exactly the four dealt numbers
REASONS = (BROKEN, VALUE, CLAIM, NUMBERS)

WRONG_POINTS = 10  # what a wrong answer costs
MOST_TOP = 3       # entries of the top three
MOST_SCORE = 9999  # the server keeps every score within 0..9999
ROOM = 100         # bytes of a body
NAME_FIELD = 10


def kind(body):
    """The kind letter of a body, b"" for an empty one."""
    return body[:1]


# ---- Digit fields: w decimal digits with leading zeros. Negative values travel in ten's
# complement, the upper half of a field's digits standing for them.

def digits(value, width):
    """A digit field; values beyond what the width carries are clamped."""
    full = 10 ** width
    value = max(-full // 2, min(value, full // 2 - 1))
    return b"%0*d" % (width, value + full if value < 0 else value)


class BodyReader:
    """Reads the fields of a body from behind its kind letter (at)."""

    def __init__(self, body, at=1):
        self.body = body
        self.at = at

    def remaining(self):
        return max(0, len(self.body) - self.at)

    def byte_field(self):
        """A one-byte field: the byte, unsigned, less "0"."""
        if self.at >= len(self.body):
            return 0
        self.at += 1
        return self.body[self.at - 1] - 0x30

    def letter(self):
        """The raw byte, b"" when the body has ended."""
        if self.at >= len(self.body):
            return b""
        self.at += 1
        return self.body[self.at - 1:self.at]

    def name_field(self):
        """A name field: 10 bytes, the name running to the first 0xFF."""
        field = self.body[self.at:self.at + NAME_FIELD]
        self.at += len(field)
        return field.split(b"\xff", 1)[0]

    def digits(self, width):
        """A digit field; it ends early where the body ends."""
        field = self.body[self.at:self.at + width]
        if len(field) == width and field.isdigit():  # the usual case: plain digits
            self.at += width
            value = int(field)
            return value - 10 ** width if value >= 10 ** width // 2 else value
        value = 0
        for _ in range(width):
            if self.at >= len(self.body):
                break
            value = value * 10 + (self.body[self.at] - 0x30)
            self.at += 1
        full = 10 ** width
        if value >= full // 2:
            value -= full
        return max(-2**31, min(value, 2**31 - 1))

    def rest(self):
        text = self.body[self.at:]
        self.at = len(self.body)
        return text


class _Body:
    """A body being built: at most 100 bytes, a field that finds no room left out."""

    def __init__(self, kind_letter):
        self.text = bytearray(kind_letter)

    def byte(self, b):
        if len(self.text) < ROOM:
            self.text.append(b)
        return self

    def digits(self, value, width):
        if len(self.text) + width <= ROOM:
            self.text += digits(value, width)
        return self

    def append(self, s):
        self.text += s[:ROOM - len(self.text)]
        return self

    def done(self):
        return bytes(self.text)


def only(kind_letter):
    """A body of the kind letter alone ("w", "x", "o", "p", "y", "e", "r")."""
    return _Body(kind_letter).done()


# "q": the seconds left in the running deal (negative once it has run past its time).
def login_accepted(seconds_left):
    return _Body(LOGIN_ACCEPTED).digits(seconds_left, 3).done()


def read_login_accepted(body):
    return BodyReader(body).digits(3)


# "g". top: (name, score) pairs, at most three sent; seconds: the seconds left plus 3.
class Deal(NamedTuple):
    numbers: tuple
    players: int     # a one-byte field: 200 travels as 0xF8
    top: tuple       # (name, score) pairs
    seconds: int


def deal(numbers, players, top=(), seconds=0):
    b = _Body(DEAL)
    for n in numbers:
        b.byte((0x30 + n) & 0xFF)
    b.byte((0x30 + players) & 0xFF)
    top = top[:MOST_TOP]
    b.byte(0x30 + len(top))
    for name, score in top:
        # The name's 10 bytes, a zero byte (the name's end and what follows it) as 0xFF.
        b.append(name[:NAME_FIELD].ljust(NAME_FIELD, b"\0").replace(b"\0", b"\xff"))
        b.digits(score, 5)
    return b.digits(seconds, 3).done()


def read_deal(body):
    """The count of top entries is clamped to 0..3 and to the entries the body holds."""
    r = BodyReader(body)
    numbers = tuple(r.byte_field() for _ in range(4))
    players = r.byte_field()
    topn = min(max(0, min(r.byte_field(), MOST_TOP)), r.remaining() // 15)
    top = tuple((r.name_field(), r.digits(5)) for _ in range(topn))
    return Deal(numbers, players, top, r.digits(3))


# "h".
class Standing(NamedTuple):
    score: int
    upper: int   # the nearest higher score, 9999 for none
    lower: int   # the nearest lower score, 0 for none
    rank: int


def standing(score, upper, lower, rank):
    return (_Body(STANDING).digits(score, 5).digits(upper, 5).digits(lower, 5)
            .digits(rank, 3).done())


def read_standing(body):
    r = BodyReader(body)
    return Standing(r.digits(5), r.digits(5), r.digits(5), r.digits(3))


# "k": the points gained, the place among this deal's right answers, the seconds since its first.
class Right(NamedTuple):
    points: int
    place: int
    later: int


def right(points, place, later):
    return _Body(RIGHT).digits(points, 3).digits(place, 3).digits(later, 3).done()


def read_right(body):
    r = BodyReader(body)
    return Right(r.digits(3), r.digits(3), r.digits(3))


# "l": the reason letter, the value for VALUE only (else None), the points taken.
class Wrong(NamedTuple):
    reason: bytes    # the letter as sent, b"" when the body ends before it
    value: int
    points: int


def wrong(reason, value=0):
    b = _Body(WRONG).byte(reason[0])
    if reason == VALUE:
        b.digits(value, 5)
    return b.digits(WRONG_POINTS, 2).done()


def read_wrong(body):
    r = BodyReader(body)
    reason = r.letter()
    value = r.digits(5) if reason == VALUE else None
    return Wrong(reason, value, r.digits(2))


# "f": "fi", or "fj" and the expression.
def no_answer_claim():
    return _Body(ANSWER).byte(NO_ANSWER_CLAIM[0]).done()


def answer(expression):
    return _Body(ANSWER).byte(EXPRESSION[0]).append(expression).done()


def claims_no_answer(body):
    """The server looks only at the byte after "f"."""
    return body[1:2] == NO_ANSWER_CLAIM


def read_answer(body):
    """The expression, as the server takes it: everything behind the byte after "f"."""
    return body[2:]


# "v": the possible answer, or "No Answer"; a reader tells them apart by the first letter.
def possible_answer(answer_or_none):
    return _Body(POSSIBLE_ANSWER).append(answer_or_none).done()


def says_no_answer(body):
    return body[1:2] == NO_ANSWER[:1]


def read_possible_answer(body):
    return body[1:]


# "s" and the chat text.
def chat(text):
    return _Body(CHAT).append(text).done()


def read_chat(body):
    return body[1:]
