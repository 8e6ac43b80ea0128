#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The load benchmark's analysis on a short made-up run: two players, two deals, one answer judged
only after the next deal began, and a login beyond the table refused."""

import unittest

from load_analysis import analyse, figure_lines, report


def run_records():
    """(time, sender, recipient, body) as the follower saw them, in file order."""
    seen = [
        (0.0, b"bot1", b"SERVER", b"o"), (0.1, b"bot2", b"SERVER", b"o"),
        (0.5, b"SERVER", b"bot1", b"q063"), (0.6, b"SERVER", b"bot2", b"q063"),
        (1.0, b"SERVER", b"ALL", b"g12342" + b"0" + b"063"),  # two players kept
        (1.2, b"bot1", b"SERVER", b"e"), (1.3, b"bot2", b"SERVER", b"e"),
        (1.7, b"SERVER", b"bot1", b"h001000999900000001"),
        (2.2, b"SERVER", b"bot2", b"h001000999900000001"),
        (3.0, b"bot1", b"SERVER", b"fj(1+2+3)*4"), (3.5, b"SERVER", b"bot1", b"k050001000"),
        (4.0, b"bot2", b"SERVER", b"fj1+2+3+4"),
        (10.0, b"SERVER", b"ALL", b"v(1+2+3)*4"),
        (13.0, b"SERVER", b"ALL", b"g56782" + b"0" + b"063"),
        (13.5, b"SERVER", b"bot2", b"ln0001010"),  # the answer of 4.0, judged in the next deal
        (14.0, b"latecomer", b"SERVER", b"o"), (14.5, b"SERVER", b"latecomer", b"y"),
    ]
    recs, offset = [], 0
    for t, sender, recipient, body in seen:
        recs.append((t, offset, sender, recipient, body))
        offset += len(sender) + len(recipient) + len(body) + 5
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
        self.assertEqual(self.an["late_login"], b"y")
        self.assertIn('a login beyond the 2 players: told "Server is full." (y)', report(self.an))

    def test_figure_lines(self):
        lines = figure_lines(self.an)
        for line in ("figure pace_per_second 0.33", "figure answers_judged 2",
                     "figure answers_in_own_deal 1", "figure answers_wait_most_s 9.50",
                     "figure logins_later_than_72_ticks 0", "figure late_login y"):
            self.assertIn(line, lines)


if __name__ == "__main__":
    unittest.main()
