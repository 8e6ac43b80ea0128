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


def merged(recs, merge):
    """The records with every name in merge (OTHER: NAME) written as the name it counts as."""
    m = lambda n: merge.get(n, n)  # noqa: E731
    return [(o, m(s), m(t), b) for o, s, t, b in recs]


def turns(recs):
    """Per deal (from 1), per name: [roll call, first "f" body, first "k"/"l" body]; and the
    names the server let in."""
    deals, let_in = [], set()
    for _, sender, recipient, body in recs:
        kind = body[:1]
        if sender == b"SERVER" and recipient == b"ALL" and kind == b"g":
            deals.append({})
        elif sender == b"SERVER" and kind == b"q":
            let_in.add(recipient)
        elif not deals:
            continue
        elif recipient == b"SERVER" and kind in (b"e", b"f"):
            t = deals[-1].setdefault(sender, [False, None, None])
            if kind == b"e":
                t[0] = True
            elif t[1] is None:
                t[1] = body
        elif sender == b"SERVER" and kind in (b"k", b"l"):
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
            text = "" if sent is None else "No Answer" if sent[1:2] == b"i" else _name(sent[2:])
            if verdict is None:
                v = points = later = ""
            elif verdict[:1] == b"k":
                v, points, later = "right", "+%d" % _num(verdict[1:4]), str(_num(verdict[7:10]))
            else:
                v, points, later = "wrong", "-%d" % _num(verdict[-2:]), ""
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
        if sender == b"SERVER" and recipient == b"ALL" and body[:1] == b"g":
            deal += 1
        elif deal and ((sender == name and recipient == b"SERVER" and body[:1] in (b"e", b"f"))
                       or (sender == b"SERVER" and recipient == name
                           and body[:1] in (b"h", b"k", b"l"))):
            if not seen or seen[-1] != deal:
                seen.append(deal)
    return seen
