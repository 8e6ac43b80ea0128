# SPDX-License-Identifier: GPL-2.0-or-later
"""standings.csv, deals.csv and students.csv: UTF-8, a header line, quoted as RFC 4180 asks."""

import csv
import io

from .standings import deal_rows, standings
from .students import student_rows

STANDINGS_HEADER = ["rank", "name", "score", "right", "wrong", "first", "deals"]
DEALS_HEADER = ["deal", "numbers", "possible_answer", "players", "right", "wrong", "first_name"]
STUDENTS_HEADER = ["deal", "name", "sent", "verdict", "points", "seconds_after_first"]


# A cell a spreadsheet would run as a formula (or that Excel's import treats as one) when it
# begins with one of these; such a text is written with a leading apostrophe, which LibreOffice
# and Excel take as "this is text".
FORMULA_STARTS = ("=", "+", "-", "@", "\t", "\r")


def _blank(value):
    return "" if value is None else value


def inert(text):
    """A text cell as a spreadsheet shows it, never runs it. Only the columns that hold text go
    through here: the points (+3, -0) and every count stay numbers."""
    return "'" + text if text.startswith(FORMULA_STARTS) else text


def _text(header, rows):
    out = io.StringIO()
    w = csv.writer(out, lineterminator="\r\n")  # RFC 4180 ends every line with CR LF
    w.writerow(header)
    w.writerows(rows)
    return out.getvalue()


def standings_rows(tally):
    return [[_blank(s.rank), inert(s.name), _blank(s.score), s.right, s.wrong, s.first, s.deals]
            for s in standings(tally)]


def deals_rows(tally):
    return [[d.deal, d.numbers, inert(d.possible_answer), d.players, d.right, d.wrong,
             inert(d.first_name)] for d in deal_rows(tally)]


def students_rows(tally):
    return [[r.deal, inert(r.name), inert(r.sent), r.verdict, r.points, r.seconds_after_first]
            for r in student_rows(tally)]


def standings_csv(tally):
    return _text(STANDINGS_HEADER, standings_rows(tally))


def deals_csv(tally):
    return _text(DEALS_HEADER, deals_rows(tally))


def students_csv(tally):
    return _text(STUDENTS_HEADER, students_rows(tally))


# A lesson's files: every game's rows one after the other, each with its game and date at the
# end, so that the columns of a game's own files stay where they are.
LESSON_COLUMNS = ["game", "date"]


def lesson_csv(header, rows_of, games):
    """games: (number, date text, tally) of each game of the lesson."""
    return _text(header + LESSON_COLUMNS,
                 (row + [number, date] for number, date, tally in games
                  for row in rows_of(tally)))


LESSON_FILES = (("standings.csv", STANDINGS_HEADER, standings_rows),
                ("deals.csv", DEALS_HEADER, deals_rows),
                ("students.csv", STUDENTS_HEADER, students_rows))
