# SPDX-License-Identifier: GPL-2.0-or-later
"""standings.csv, deals.csv and students.csv: UTF-8, a header line, quoted as RFC 4180 asks."""

import csv
import io

from .standings import deal_rows, standings
from .students import student_rows

STANDINGS_HEADER = ["rank", "name", "score", "right", "wrong", "first", "deals"]
DEALS_HEADER = ["deal", "numbers", "possible_answer", "players", "right", "wrong", "first_name"]
STUDENTS_HEADER = ["deal", "name", "sent", "verdict", "points", "seconds_after_first"]


def _blank(value):
    return "" if value is None else value


def _text(header, rows):
    out = io.StringIO()
    w = csv.writer(out, lineterminator="\r\n")  # RFC 4180 ends every line with CR LF
    w.writerow(header)
    w.writerows(rows)
    return out.getvalue()


def standings_csv(tally):
    return _text(STANDINGS_HEADER,
                 ([_blank(s.rank), s.name, _blank(s.score), s.right, s.wrong, s.first, s.deals]
                  for s in standings(tally)))


def deals_csv(tally):
    return _text(DEALS_HEADER,
                 ([d.deal, d.numbers, d.possible_answer, d.players, d.right, d.wrong,
                   d.first_name] for d in deal_rows(tally)))


def students_csv(tally):
    return _text(STUDENTS_HEADER, (list(r) for r in student_rows(tally)))
