#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The report's counting rules on small tables of records, without a file or a program: the
scores as the server's words leave them (the 0 floor, the 9999 cap, nothing before the first
standing), the ranks (equal scores share one, the next rank counts everyone above), the right,
wrong, first and deal counts, and each student's row deal by deal."""

import unittest

from kalvor_report.standings import standings
from kalvor_report.students import student_rows
from kalvor_report.tally import GameTally
from kalvor_swap import (ALL, ROLL_CALL, SERVER, VALUE, Record, answer, deal, login_accepted,
                         no_answer_claim, only, possible_answer, right, standing, wrong)


def server_to(name, body):
    return (SERVER, name, body)


def tally_of(records):
    tally = GameTally(0)
    for offset, (sender, recipient, body) in enumerate(records):
        tally.feed(Record(offset, sender, recipient, body))
    return tally


def let_in(*names):
    return [server_to(n, login_accepted(59)) for n in names]


def scores(**by_name):
    return [server_to(n.encode(), standing(s, 9999, 0, 1)) for n, s in by_name.items()]


def a_deal():
    return [server_to(ALL, deal((1, 5, 5, 5), 4, seconds=62))]


# Each case: the records, then standings.csv's rows (rank, name, score, right, wrong, first,
# deals), None for an empty cell.
STANDINGS_CASES = [
    ("equal scores share a rank; the next counts everyone above; no score, no rank, last",
     let_in(b"dan", b"ann", b"bob", b"cy") + scores(ann=100, bob=100, cy=90, eve=500),
     [(1, "ann", 100, 0, 0, 0, 0), (1, "bob", 100, 0, 0, 0, 0), (3, "cy", 90, 0, 0, 0, 0),
      (None, "dan", None, 0, 0, 0, 0)]),
    ("a wrong answer takes at most what there is: the score stops at 0",
     let_in(b"ann") + scores(ann=5) + a_deal() + [server_to(b"ann", wrong(VALUE, 3))],
     [(1, "ann", 0, 0, 1, 0, 0)]),
    ("from 0, a right answer counts in full; and a score stops at 9999",
     let_in(b"ann", b"bob") + scores(ann=0, bob=9990) + a_deal()
     + [server_to(b"ann", right(50, 1, 0)), server_to(b"bob", right(49, 2, 1))],
     [(1, "bob", 9999, 1, 0, 0, 0), (2, "ann", 50, 1, 0, 1, 0)]),
    ("points before the first standing count for nothing; the verdicts still count",
     let_in(b"ann") + a_deal() + [server_to(b"ann", right(50, 1, 0))] + scores(ann=120)
     + [server_to(b"ann", wrong(VALUE, 7))],
     [(1, "ann", 110, 1, 1, 1, 0)]),
    ("only the server's word counts; a roll call counts once a deal, none before the first",
     let_in(b"ann", b"bob") + scores(ann=100, bob=100)
     + [(b"bob", SERVER, only(ROLL_CALL))] + a_deal()
     + [(b"bob", b"ann", right(50, 1, 0)), (b"ann", SERVER, only(ROLL_CALL)),
        (b"ann", SERVER, only(ROLL_CALL))] + a_deal() + [(b"ann", SERVER, only(ROLL_CALL))],
     [(1, "ann", 100, 0, 0, 0, 2), (1, "bob", 100, 0, 0, 0, 0)]),
]

# Each case: the records, then students.csv's rows (deal, name, sent, verdict, points,
# seconds after the first right answer).
STUDENT_CASES = [
    ("the first answer and the first verdict of a deal; a student there who said nothing; "
     "a name the server never let in has no row",
     let_in(b"ann", b"bob", b"cy") + scores(ann=100, bob=100, cy=100) + a_deal()
     + [(b"cy", SERVER, only(ROLL_CALL)), (b"zed", SERVER, only(ROLL_CALL)),
        (b"bob", SERVER, answer(b"1+5+5+5")), server_to(b"bob", wrong(VALUE, 16)),
        (b"ann", SERVER, answer(b"5*(5-1/5)")), server_to(b"ann", right(50, 1, 0)),
        (b"bob", SERVER, answer(b"(5-1/5)*5")), server_to(b"bob", right(48, 2, 2))],
     [(1, "ann", "5*(5-1/5)", "right", "+50", "0"), (1, "bob", "1+5+5+5", "wrong", "-10", ""),
      (1, "cy", "", "", "", "")]),
    ("deal by deal; a claim of no answer; a wrong verdict that took nothing shows -0",
     let_in(b"ann") + scores(ann=0) + a_deal()
     + [(b"ann", SERVER, no_answer_claim()), server_to(b"ann", b"lt00"),
        server_to(ALL, possible_answer(b"5*(5-1/5)"))] + a_deal()
     + [(b"ann", SERVER, answer(b"5*(5-1/5)")), server_to(b"ann", right(38, 3, 12))],
     [(1, "ann", "No Answer", "wrong", "-0", ""), (2, "ann", "5*(5-1/5)", "right", "+38", "12")]),
]


class Rules(unittest.TestCase):
    def test_standings(self):
        for what, records, want in STANDINGS_CASES:
            with self.subTest(what):
                got = [tuple(row)[:7] for row in standings(tally_of(records))]
                self.assertEqual(got, want)

    def test_students(self):
        for what, records, want in STUDENT_CASES:
            with self.subTest(what):
                self.assertEqual([tuple(row) for row in student_rows(tally_of(records))], want)


if __name__ == "__main__":
    unittest.main()
