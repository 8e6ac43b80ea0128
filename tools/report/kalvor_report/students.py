# SPDX-License-Identifier: GPL-2.0-or-later
"""Each student deal by deal: what they sent, the server's verdict, the points and how fast, as
students.csv and the page's sections have it; and each deal as the class played it."""

from typing import NamedTuple

from kalvor_swap import BROKEN, CLAIM, NUMBERS, RIGHT, VALUE, WRONG, claims_no_answer, read_answer

from .charset import pc_text


class StudentRow(NamedTuple):
    deal: int
    name: str
    sent: str
    verdict: str
    points: str
    seconds_after_first: str


def sent_text(turn):
    """The first answer as the student sent it: "No Answer", the expression (what the server
    judges: everything behind the byte after "f"), or "" for none."""
    if turn is None or turn.sent is None:
        return ""
    if claims_no_answer(turn.sent):
        return "No Answer"
    return pc_text(read_answer(turn.sent))


def verdict_text(turn):
    if turn is None or turn.verdict is None:
        return ""
    return "right" if turn.verdict == RIGHT else "wrong"


def points_text(turn):
    if turn is None or turn.points is None:
        return ""
    # "k" tells the points gained, "l" the points taken: +N and -N
    gained = turn.points if turn.verdict == RIGHT else -turn.points
    if turn.verdict == WRONG and gained == 0:
        return "-0"
    return f"{gained:+d}"


def seconds_text(turn):
    if turn is None or turn.verdict != RIGHT or turn.later is None:
        return ""
    return str(turn.later)


_REASONS = {BROKEN: "not an expression the server could work out",
            CLAIM: "there is an answer",
            NUMBERS: "not the four numbers dealt"}


def reason_text(turn):
    """Why an answer was wrong, in plain words."""
    if turn is None or turn.verdict != WRONG:
        return ""
    if turn.reason == VALUE:
        return f"it makes {turn.value}, not 24"
    return _REASONS.get(turn.reason, "wrong")


def student_rows(tally):
    """students.csv's rows: every deal, and in it every student (a name the server let in) who
    answered its roll call or sent an answer, by the name's bytes."""
    students = set(tally.students())
    rows = []
    for d in tally.deals:
        for name in sorted(n for n, t in d.turns.items() if n in students and t.counted()):
            t = d.turns[name]
            rows.append(StudentRow(d.number, pc_text(name), sent_text(t), verdict_text(t),
                                   points_text(t), seconds_text(t)))
    return rows


class DealSummary(NamedTuple):
    deal: int
    numbers: tuple
    answer: bytes        # the "v", None while the deal runs or when the game ended in it
    right: int
    wrong: int
    silent: int          # students there (roll call) who had no verdict
    there: int           # students there: a roll call or an answer, the rows of its table
    fastest: bytes       # who was right first, or None
    fastest_sent: str


def deal_summary(tally, d):
    students = set(tally.students())
    there = [t for n, t in d.turns.items() if n in students and t.counted()]
    silent = sum(1 for t in there if t.verdict is None)
    fastest = d.first_name
    sent = sent_text(d.turns.get(fastest)) if fastest is not None else ""
    return DealSummary(d.number, d.numbers, d.possible_answer, d.right, d.wrong, silent,
                       len(there), fastest, sent)
