# SPDX-License-Identifier: GPL-2.0-or-later
"""The report as one self-contained HTML page: no scripts, nothing fetched; the pictures are
SVG inside the page. Every text that comes from the swap file is escaped: it is data, never
markup."""

import base64
from html import escape

from .charset import pc_text
from .standings import deal_rows, standings

# Nothing may run or be fetched, even if a text got through unescaped.
_POLICY = "default-src 'none'; img-src data:; style-src 'unsafe-inline'"

_STYLE = """
body { font-family: "DejaVu Sans", sans-serif; margin: 1.5em 2em; color: #1b1b1b; }
h1 { margin-bottom: 0.2em; }
p.about { color: #555; margin-top: 0; }
table { border-collapse: collapse; margin: 0.5em 0 1.5em; }
th, td { padding: 0.25em 0.8em; border-bottom: 1px solid #ddd; text-align: right; }
th { background: #f0f0f0; }
td.text, th.text { text-align: left; white-space: pre; }
tr.top td { font-weight: bold; }
img.chart { max-width: 100%; display: block; margin: 0.5em 0 1.5em; }
"""


def _cell(value, text=False):
    v = "" if value is None else escape(str(value))
    return f'<td class="text">{v}</td>' if text else f"<td>{v}</td>"


def _head(names, text_columns):
    return "<tr>" + "".join(f'<th class="text">{n}</th>' if n in text_columns else f"<th>{n}</th>"
                            for n in names) + "</tr>"


def _image(svg, alt):
    data = base64.b64encode(svg.encode("utf-8")).decode("ascii")
    return f'<img class="chart" alt="{escape(alt)}" src="data:image/svg+xml;base64,{data}">'


def _standings_table(rows):
    out = ['<table id="standings">',
           _head(("rank", "name", "score", "right", "wrong", "first", "deals"), {"name"})]
    for s in rows:
        cls = ' class="top"' if s.rank is not None and s.rank <= 3 else ""
        out.append(f"<tr{cls}>" + _cell(s.rank) + _cell(s.name, True) + _cell(s.score)
                   + _cell(s.right) + _cell(s.wrong) + _cell(s.first) + _cell(s.deals) + "</tr>")
    out.append("</table>")
    return "\n".join(out)


def _deals_table(rows):
    out = ['<table id="deals">',
           _head(("deal", "numbers", "possible answer", "players", "answered roll call", "right",
                  "wrong", "first"), {"numbers", "possible answer", "first"})]
    for d in rows:
        out.append("<tr>" + _cell(d.deal) + _cell(d.numbers, True) + _cell(d.possible_answer, True)
                   + _cell(d.players) + _cell(d.present) + _cell(d.right) + _cell(d.wrong)
                   + _cell(d.first_name, True) + "</tr>")
    out.append("</table>")
    return "\n".join(out)


def _chat_table(chat):
    out = ['<table id="chat">', _head(("deal", "from", "to", "text"), {"from", "to", "text"})]
    for c in chat:
        out.append("<tr>" + _cell(c.deal) + _cell(pc_text(c.sender), True)
                   + _cell(pc_text(c.recipient), True) + _cell(pc_text(c.text), True) + "</tr>")
    out.append("</table>")
    return "\n".join(out)


def _charts(tally, rows, deals):
    from . import charts  # matplotlib is loaded only for a page
    by_name = {p.name: p for p in tally.players.values()}
    leaders = [s for s in rows if s.score is not None][:charts.LEADERS]
    series = [(s.name, tally.score_history(by_name[s.raw_name])) for s in leaders]
    return "\n".join([
        "<h2>Score over the deals, the leading ten</h2>",
        _image(charts.score_chart(series, len(deals)), "score over the deals of the leading players"),
        "<h2>Right and wrong answers per deal</h2>",
        _image(charts.verdict_chart(deals), "right and wrong answers per deal"),
        "<h2>How much later than the first the right answers came</h2>",
        _image(charts.later_chart(deals), "seconds behind the first right answer, per deal"),
    ])


def render(tally, number, games, source, refresh=None):
    """The page for game `number` of `games` in the file `source` (a name for the heading);
    with refresh, a hint to the browser to load it again after that many seconds."""
    rows = standings(tally)
    deals = deal_rows(tally)
    refresh_tag = f'<meta http-equiv="refresh" content="{int(refresh)}">\n' if refresh else ""
    open_deal = tally.deals and tally.deals[-1].possible_answer is None
    state = f", deal {len(deals)} not over" if open_deal else ""
    parts = [
        "<!DOCTYPE html>",
        '<html lang="en">',
        "<head>",
        '<meta charset="utf-8">',
        f'<meta http-equiv="Content-Security-Policy" content="{_POLICY}">',
        refresh_tag + f"<title>Kalvor: game {number}</title>",
        f"<style>{_STYLE}</style>",
        "</head>",
        "<body>",
        f"<h1>Kalvor: game {number}</h1>",
        f'<p class="about">Game {number} of {games} in {escape(source)}, from byte '
        f"{tally.start}: {len(deals)} deals, {len(rows)} players{state}.</p>",
        '<p class="about">This page follows the game: the browser loads it again every '
        f"{int(refresh)} seconds.</p>" if refresh else "",
        "<h2>Standings</h2>",
        _standings_table(rows) if rows else "<p>Nobody has logged in yet.</p>",
    ]
    if deals:
        parts.append(_charts(tally, rows, deals))
        parts += ["<h2>Deals</h2>", _deals_table(deals)]
    else:
        parts.append("<p>No deal yet.</p>")
    parts += ["<h2>Chat</h2>", _chat_table(tally.chat) if tally.chat else "<p>No chat.</p>",
              "</body>", "</html>", ""]
    return "\n".join(parts)
