# SPDX-License-Identifier: GPL-2.0-or-later
"""The tables of one game: standings best first, and the deals in order."""

from typing import NamedTuple

from .charset import pc_text


class Standing(NamedTuple):
    rank: int         # None for a player without a score
    name: str         # as players see it
    score: int        # None when the server never told the player a standing
    right: int
    wrong: int
    first: int
    deals: int
    raw_name: bytes


class DealRow(NamedTuple):
    deal: int
    numbers: str
    possible_answer: str
    players: int
    right: int
    wrong: int
    first_name: str
    present: int
    laters: list


def standings(tally):
    """Every player the server let in: score descending, then name in byte order; players
    without a score last, without a rank. Equal scores share a rank: 1 + the number of
    players with a higher score."""
    players = [p for p in tally.players.values() if p.let_in]
    scored = sorted((p for p in players if p.score is not None), key=lambda p: (-p.score, p.name))
    unscored = sorted((p for p in players if p.score is None), key=lambda p: p.name)
    rows = []
    above = 0   # players with a higher score than the one in hand
    for i, p in enumerate(scored):
        if i and p.score != scored[i - 1].score:
            above = i
        rows.append(Standing(above + 1, pc_text(p.name), p.score, p.right, p.wrong, p.first,
                             p.deals, p.name))
    for p in unscored:
        rows.append(Standing(None, pc_text(p.name), None, p.right, p.wrong, p.first, p.deals,
                             p.name))
    return rows


def numbers_text(numbers):
    return " ".join(str(n) for n in numbers)


def deal_rows(tally):
    return [DealRow(d.number, numbers_text(d.numbers),
                    "" if d.possible_answer is None else pc_text(d.possible_answer),
                    d.players, d.right, d.wrong,
                    "" if d.first_name is None else pc_text(d.first_name), d.present, d.laters)
            for d in tally.deals]


def runs(points):
    """(deal, score) points split where a deal is missing: the player was away."""
    out = []
    for deal, score in points:
        if not out or deal != out[-1][-1][0] + 1:
            out.append([])
        out[-1].append((deal, score))
    return out
