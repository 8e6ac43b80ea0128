# SPDX-License-Identifier: GPL-2.0-or-later
"""The standings and deals of a game worked out from its records the plain way, for the tests to
hold kalvor-report's files against. Records are (offset, sender, recipient, body), one game."""

import csv


def _num(text):
    """A digit field as the server writes it in normal play: plain decimal digits."""
    return int(text.decode("ascii"))


def _name(raw):
    return raw.decode("cp437")  # the PC character set, for the bytes a test name uses


def expected_standings(recs):
    """Rows as standings.csv has them, every value a string."""
    score, right, wrong, first, deals, let_in = {}, {}, {}, {}, {}, set()
    deal = 0
    answered = set()  # (player, deal)
    for _, sender, recipient, body in recs:
        kind = body[:1]
        if sender == b"SERVER" and recipient == b"ALL" and kind == b"g":
            deal += 1
        elif recipient == b"SERVER" and kind == b"e" and deal and (sender, deal) not in answered:
            answered.add((sender, deal))
            deals[sender] = deals.get(sender, 0) + 1
        elif sender != b"SERVER":
            continue
        elif kind == b"q":
            let_in.add(recipient)
        elif kind == b"h":
            score[recipient] = _num(body[1:6])
        elif kind == b"k":
            right[recipient] = right.get(recipient, 0) + 1
            if _num(body[4:7]) == 1:
                first[recipient] = first.get(recipient, 0) + 1
            if recipient in score:
                score[recipient] = min(9999, score[recipient] + _num(body[1:4]))
        elif kind == b"l":
            wrong[recipient] = wrong.get(recipient, 0) + 1
            if recipient in score:
                score[recipient] = max(0, score[recipient] - _num(body[-2:]))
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
        kind = body[:1]
        if sender == b"SERVER" and recipient == b"ALL" and kind == b"g":
            rows.append([str(len(rows) + 1), " ".join(str(b - 48) for b in body[1:5]), "",
                         str(body[5] - 48), 0, 0, ""])
        elif not rows or sender != b"SERVER":
            continue
        elif kind == b"v":
            rows[-1][2] = _name(body[1:])
        elif kind == b"k":
            rows[-1][4] += 1
            if _num(body[4:7]) == 1 and not rows[-1][6]:
                rows[-1][6] = _name(recipient)
        elif kind == b"l":
            rows[-1][5] += 1
    return [[str(v) for v in r] for r in rows]


def standings_csv_rows(path):
    """The rows of a CSV file below its header."""
    with open(path, newline="", encoding="utf-8") as f:
        return list(csv.reader(f))[1:]
