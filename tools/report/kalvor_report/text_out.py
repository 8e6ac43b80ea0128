# SPDX-License-Identifier: GPL-2.0-or-later
"""What the tool prints: the list of games, and the standings as a plain table."""

from .lesson import time_text
from .standings import numbers_text, standings


def games_list(summaries, starts=None):
    """starts: {game start offset: Unix time} where a report saw games begin; a start nobody
    saw is "-"."""
    starts = starts or {}
    lines = [f"{'game':>4}  {'began':<16}  {'deals':>6}  {'players':>7}  "
             f"{'first deal':<11}  last deal"]
    for g in summaries:
        first = numbers_text(g.first_numbers) if g.first_numbers else "-"
        last = numbers_text(g.last_numbers) if g.last_numbers else "-"
        lines.append(f"{g.number:>4}  {time_text(starts.get(g.start)):<16}  {g.deals:>6}  "
                     f"{g.players:>7}  {first:<11}  {last}")
    return "\n".join(lines) + "\n"


def standings_text(tally, number, games):
    def blank(v):
        return "" if v is None else v
    rows = standings(tally)
    lines = [f"Game {number} of {games}: {len(tally.deals)} deals, {len(rows)} players",
             f"{'rank':>4}  {'name':<10}  {'score':>5}  {'right':>5}  {'wrong':>5}  "
             f"{'first':>5}  {'deals':>5}"]
    for s in rows:
        lines.append(f"{blank(s.rank):>4}  {s.name:<10}  {blank(s.score):>5}  {s.right:>5}  "
                     f"{s.wrong:>5}  {s.first:>5}  {s.deals:>5}")
    return "\n".join(lines) + "\n"
