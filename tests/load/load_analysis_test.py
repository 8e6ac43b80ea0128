#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The load benchmark's analysis on a short made-up run: two players, two deals, one answer judged
only after the next deal began, and a login beyond the table refused."""

import unittest

from load_analysis import analyse, figure_lines, report
from kalvor_swap import (ALL, LOGIN, ROLL_CALL, SERVER, SERVER_FULL, VALUE, answer, deal,
                         login_accepted, only, possible_answer, record_end, right, standing, wrong)


def run_records():
    """(time, sender, recipient, body) as the follower saw them, in file order."""
    seen = [
        (0.0, b"bot1", SERVER, only(LOGIN)), (0.1, b"bot2", SERVER, only(LOGIN)),
        (0.5, SERVER, b"bot1", login_accepted(63)), (0.6, SERVER, b"bot2", login_accepted(63)),
        (1.0, SERVER, ALL, deal((1, 2, 3, 4), 2, seconds=63)),  # two players kept
        (1.2, b"bot1", SERVER, only(ROLL_CALL)), (1.3, b"bot2", SERVER, only(ROLL_CALL)),
        (1.7, SERVER, b"bot1", standing(100, 9999, 0, 1)),
        (2.2, SERVER, b"bot2", standing(100, 9999, 0, 1)),
        (3.0, b"bot1", SERVER, answer(b"(1+2+3)*4")), (3.5, SERVER, b"bot1", right(50, 1, 0)),
        (4.0, b"bot2", SERVER, answer(b"1+2+3+4")),
        (10.0, SERVER, ALL, possible_answer(b"(1+2+3)*4")),
        (13.0, SERVER, ALL, deal((5, 6, 7, 8), 2, seconds=63)),
        (13.5, SERVER, b"bot2", wrong(VALUE, 10)),  # the answer of 4.0, judged in the next deal
        (14.0, b"latecomer", SERVER, only(LOGIN)), (14.5, SERVER, b"latecomer", only(SERVER_FULL)),
    ]
    recs, offset = [], 0
    for t, sender, recipient, body in seen:
        recs.append((t, offset, sender, recipient, body))
        offset = record_end(offset, sender, recipient, body)
    return recs


class LoadAnalysis(unittest.TestCase):
    def setUp(self):
        self.an = analyse(run_records(), 0, 0.0, 2, False)

    def test_deals(self):
        [deal] = self.an["deals"]
        self.assertEqual((deal["kept"], deal["handled"], deal["verdicts"], deal["late"]),
                         (2, 3, 1, 0))
        self.assertAlmostEqual(deal["answering"], 9.0)
        self.assertEqual(self.an["open_deal"]["number"], 2)
        self.assertAlmostEqual(self.an["pace"]["per_second"], 3 / 9.0)

    def test_a_verdict_in_the_next_deal_is_a_miss(self):
        answers = [j for j in self.an["judged"] if j["label"] == "answers"][0]
        self.assertEqual((answers["count"], answers["late"]), (2, 1))
        self.assertAlmostEqual(answers["most"], 9.5)
        self.assertEqual(self.an["misses"], ["1 answers judged in a later deal"])
        self.assertEqual(self.an["kept_once_in"], [2, 2])

    def test_logins_and_the_refused_latecomer(self):
        self.assertEqual(len(self.an["login_waits"]), 3)
        self.assertEqual(self.an["late_login"], only(SERVER_FULL))
        self.assertIn('a login beyond the 2 players: told "Server is full." (y)', report(self.an))

    def test_figure_lines(self):
        lines = figure_lines(self.an)
        for line in ("figure pace_per_second 0.33", "figure answers_judged 2",
                     "figure answers_in_own_deal 1", "figure answers_wait_most_s 9.50",
                     "figure answers_wait_most_in_own_deal_s 0.50",
                     "figure logins_later_than_72_ticks 0", "figure late_login y"):
            self.assertIn(line, lines)


if __name__ == "__main__":
    unittest.main()
