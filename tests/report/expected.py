# SPDX-License-Identifier: GPL-2.0-or-later
"""The standings and deals of a game worked out from its records the plain way, for the tests to
hold kalvor-report's files against: the bodies read with kalvor_swap's parsers (held against the
programs' own), the rest counted here. Records are (offset, sender, recipient, body), one game."""

import csv

from kalvor_swap import (ALL, ANSWER, DEAL, LOGIN_ACCEPTED, MOST_SCORE, NO_ANSWER, POSSIBLE_ANSWER,
                         RIGHT, ROLL_CALL, SERVER, STANDING, VERDICTS, WRONG, claims_no_answer,
                         kind, read_answer, read_deal, read_possible_answer, read_right,
                         read_standing, read_wrong)


def _name(raw):
    return raw.decode("cp437")  # the PC character set, for the bytes a test name uses


def expected_standings(recs):
    """Rows as standings.csv has them, every value a string."""
    score, right, wrong, first, deals, let_in = {}, {}, {}, {}, {}, set()
    deal = 0
    answered = set()  # (player, deal)
    for _, sender, recipient, body in recs:
        what = kind(body)
        if sender == SERVER and recipient == ALL and what == DEAL:
            deal += 1
        elif recipient == SERVER and what == ROLL_CALL and deal and (sender, deal) not in answered:
            answered.add((sender, deal))
            deals[sender] = deals.get(sender, 0) + 1
        elif sender != SERVER:
            continue
        elif what == LOGIN_ACCEPTED:
            let_in.add(recipient)
        elif what == STANDING:
            score[recipient] = read_standing(body).score
        elif what == RIGHT:
            right[recipient] = right.get(recipient, 0) + 1
            if read_right(body).place == 1:
                first[recipient] = first.get(recipient, 0) + 1
            if recipient in score:
                score[recipient] = min(MOST_SCORE, score[recipient] + read_right(body).points)
        elif what == WRONG:
            wrong[recipient] = wrong.get(recipient, 0) + 1
            if recipient in score:
                score[recipient] = max(0, score[recipient] - read_wrong(body).points)
    rows = []
    for p in let_in:
        s = score.get(p)
        rank = "" if s is None else str(1 + sum(1 for q in let_in if score.get(q, -1) > s))
        rows.append([rank, _name(p), "" if s is None else str(s), str(right.get(p, 0)),
                     str(wrong.get(p, 0)), str(first.get(p, 0)), str(deals.get(p, 0))])
    rows.sort(key=lambda r: (r[2] == "", -int(r[2] or 0), r[1].encode("cp437")))
    return rows


def expected_deals(recs):
    """Rows as deals.csv has them."""
    rows = []
    for _, sender, recipient, body in recs:
        what = kind(body)
        if sender == SERVER and recipient == ALL and what == DEAL:
            dealt = read_deal(body)
            rows.append([str(len(rows) + 1), " ".join(str(n) for n in dealt.numbers), "",
                         str(dealt.players), 0, 0, ""])
        elif not rows or sender != SERVER:
            continue
        elif what == POSSIBLE_ANSWER:
            rows[-1][2] = _name(read_possible_answer(body))
        elif what == RIGHT:
            rows[-1][4] += 1
            if read_right(body).place == 1 and not rows[-1][6]:
                rows[-1][6] = _name(recipient)
        elif what == WRONG:
            rows[-1][5] += 1
    return [[str(v) for v in r] for r in rows]


def standings_csv_rows(path):
    """The rows of a CSV file below its header."""
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))[1:]


def merged(recs, merge):
    """The records with every name in merge (OTHER: NAME) written as the name it counts as."""
    def m(n):
        return merge.get(n, n)
    return [(o, m(s), m(t), b) for o, s, t, b in recs]


def turns(recs):
    """Per deal (from 1), per name: [roll call, first answer, first verdict]; and the names the
    server let in."""
    deals, let_in = [], set()
    for _, sender, recipient, body in recs:
        what = kind(body)
        if sender == SERVER and recipient == ALL and what == DEAL:
            deals.append({})
        elif sender == SERVER and what == LOGIN_ACCEPTED:
            let_in.add(recipient)
        elif not deals:
            continue
        elif recipient == SERVER and what in (ROLL_CALL, ANSWER):
            t = deals[-1].setdefault(sender, [False, None, None])
            if what == ROLL_CALL:
                t[0] = True
            elif t[1] is None:
                t[1] = body
        elif sender == SERVER and what in VERDICTS:
            t = deals[-1].setdefault(recipient, [False, None, None])
            if t[2] is None:
                t[2] = body
    return deals, let_in


def expected_students(recs):
    """Rows as students.csv has them."""
    deals, let_in = turns(recs)
    rows = []
    for n, deal in enumerate(deals, 1):
        for name in sorted(deal):
            present, sent, verdict = deal[name]
            if name not in let_in or not (present or sent is not None):
                continue
            text = ("" if sent is None else NO_ANSWER.decode() if claims_no_answer(sent)
                    else _name(read_answer(sent)))
            if verdict is None:
                v = points = later = ""
            elif kind(verdict) == RIGHT:
                got = read_right(verdict)
                v, points, later = "right", "+%d" % got.points, str(got.later)
            else:
                v, points, later = "wrong", "-%d" % read_wrong(verdict).points, ""
            rows.append([str(n), _name(name), text, v, points, later])
    return rows


def expected_silent(recs):
    """Per deal: the students there (roll call or an answer) who were told no verdict."""
    deals, let_in = turns(recs)
    return [sum(1 for n, t in deal.items()
                if n in let_in and (t[0] or t[1] is not None) and t[2] is None)
            for deal in deals]


def taking_part(recs, name):
    """The deals in which the name answered, or was told a standing or a verdict."""
    deal, seen = 0, []
    for _, sender, recipient, body in recs:
        if sender == SERVER and recipient == ALL and kind(body) == DEAL:
            deal += 1
        elif deal and ((sender == name and recipient == SERVER
                        and kind(body) in (ROLL_CALL, ANSWER))
                       or (sender == SERVER and recipient == name
                           and kind(body) in (STANDING, RIGHT, WRONG))):
            if not seen or seen[-1] != deal:
                seen.append(deal)
    return seen
