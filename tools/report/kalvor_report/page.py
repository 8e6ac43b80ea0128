# SPDX-License-Identifier: GPL-2.0-or-later
"""The report as one self-contained HTML page: no scripts, nothing fetched; the pictures are
SVG inside the page. Every text that comes from the swap file is escaped: it is data, never
markup."""

import base64
import time
from html import escape

from kalvor_swap import ticks

from .charset import pc_text
from .standings import deal_rows, numbers_text, standings
from .students import deal_summary, points_text, reason_text, seconds_text, sent_text, verdict_text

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
section { margin: 0 0 1.2em; }
h3 { margin: 0.8em 0 0.3em; }
tr.top td { font-weight: bold; }
img.chart { max-width: 100%; display: block; margin: 0.5em 0 1.5em; }
"""


def _cell(value, text=False, raw=False):
    v = "" if value is None else value if raw else escape(str(value))
    return f'<td class="text">{v}</td>' if text else f"<td>{v}</td>"


def _head(names, text_columns):
    return "<tr>" + "".join(f'<th class="text">{n}</th>' if n in text_columns else f"<th>{n}</th>"
                            for n in names) + "</tr>"


def _image(svg, alt):
    data = base64.b64encode(svg.encode("utf-8")).decode("ascii")
    return f'<img class="chart" alt="{escape(alt)}" src="data:image/svg+xml;base64,{data}">'


def _standings_table(rows):
    out = ['<table id="standings">',
           _head(("rank", "name", "score", "right", "wrong", "first to be right", "deals played"),
                 {"name"})]
    for s in rows:
        cls = ' class="top"' if s.rank is not None and s.rank <= 3 else ""
        out.append(f"<tr{cls}>" + _cell(s.rank) + _cell(s.name, True) + _cell(s.score)
                   + _cell(s.right) + _cell(s.wrong) + _cell(s.first) + _cell(s.deals) + "</tr>")
    out.append("</table>")
    return "\n".join(out)


def _answer_words(d):
    if d.possible_answer is None:
        return ""
    return pc_text(d.possible_answer)


def _deals_table(tally, rows):
    out = ['<table id="deals">',
           _head(("deal", "numbers", "one answer", "players", "there", "right", "wrong",
                  "silent", "fastest"), {"numbers", "one answer", "fastest"})]
    for d, row in zip(tally.deals, rows):
        s = deal_summary(tally, d)
        out.append("<tr>" + _cell(f'<a href="#deal-{d.number}">{d.number}</a>', raw=True)
                   + _cell(row.numbers, True) + _cell(_answer_words(d), True)
                   + _cell(row.players) + _cell(s.there) + _cell(row.right)
                   + _cell(row.wrong) + _cell(s.silent) + _cell(row.first_name, True) + "</tr>")
    out.append("</table>")
    return "\n".join(out)


def _turn_cells(turn, present):
    """What a student did in a deal: sent, verdict, why, points, seconds after the first."""
    if turn is None or not turn.counted():
        sent = "absent" if not present else "nothing"
    else:
        sent = sent_text(turn) if turn.sent is not None else "nothing"
    return (_cell(sent, True) + _cell(verdict_text(turn), True) + _cell(reason_text(turn), True)
            + _cell(points_text(turn)) + _cell(seconds_text(turn)))


_TURN_HEAD = ("sent", "verdict", "why", "points", "seconds after the first right answer")
_TURN_TEXT = {"sent", "verdict", "why", "name", "numbers"}


def _deal_state(d, state):
    """state: the words for a deal that has not ended, those of the page's header (unfinished)."""
    if d.possible_answer == b"No Answer":
        return "It has no answer."
    if d.possible_answer is not None:
        return f"It has an answer, for one: {escape(pc_text(d.possible_answer))}."
    return escape(state)


EARLIER = "The next deal began before the server told its answer."


def _deal_sections(tally, state):
    students = tally.students()
    out = ["<h2>Deal by deal</h2>"]
    for d in tally.deals:
        s = deal_summary(tally, d)
        fastest = ""
        if s.fastest is not None:
            fastest = (f" The fastest: {escape(pc_text(s.fastest))}"
                       + (f", with {escape(s.fastest_sent)}" if s.fastest_sent else "") + ".")
        out += [f'<section class="deal" id="deal-{d.number}">',
                f"<h3>Deal {d.number}: {escape(numbers_text(d.numbers))}</h3>",
                f"<p>{_deal_state(d, state if d is tally.deals[-1] else EARLIER)} {s.right} right, "
                f"{s.wrong} wrong, {s.silent} silent.{fastest}</p>"]
        there = [n for n in students if n in d.turns and d.turns[n].counted()]
        if there:
            out += [f'<table class="turns" id="deal-{d.number}-turns">',
                    _head(("name",) + _TURN_HEAD, _TURN_TEXT)]
            for n in there:
                out.append("<tr>" + _cell(pc_text(n), True) + _turn_cells(d.turns[n], True)
                           + "</tr>")
            out.append("</table>")
        out.append("</section>")
    return "\n".join(out)


def _student_sections(tally, rows):
    out = ["<h2>Student by student</h2>", '<p class="about">'
           + ", ".join(f'<a href="#student-{k}">{escape(s.name)}</a>'
                       for k, s in enumerate(rows, 1)) + "</p>"]
    for k, s in enumerate(rows, 1):
        score = "no score" if s.score is None else f"score {s.score}, rank {s.rank}"
        out += [f'<section class="student" id="student-{k}">',
                f"<h3>{escape(s.name)}: {score}</h3>",
                f'<table class="turns" id="student-{k}-turns">',
                _head(("deal", "numbers") + _TURN_HEAD, _TURN_TEXT)]
        for d in tally.deals:
            t = d.turns.get(s.raw_name)
            out.append("<tr>" + _cell(d.number) + _cell(numbers_text(d.numbers), True)
                       + _turn_cells(t, False) + "</tr>")
        out += ["</table>", "</section>"]
    return "\n".join(out)


def _chat_table(chat):
    out = ['<table id="chat">', _head(("deal", "from", "to", "text"), {"from", "to", "text"})]
    for c in chat:
        out.append("<tr>" + _cell(c.deal) + _cell(pc_text(c.sender), True)
                   + _cell(pc_text(c.recipient), True) + _cell(pc_text(c.text), True) + "</tr>")
    out.append("</table>")
    return "\n".join(out)


# The players the score chart follows.
LEADERS = 10


def _charts(tally, rows, deals, charts):
    by_name = {p.name: p for p in tally.players.values()}
    leaders = [s for s in rows if s.score is not None][:LEADERS]
    series = [(s.name, tally.score_history(by_name[s.raw_name])) for s in leaders]
    return "\n".join([
        "<h2>Score over the deals, the leading ten</h2>",
        _image(charts.score_chart(series, len(deals)),
               "score over the deals of the leading players"),
        "<h2>Right and wrong answers per deal</h2>",
        _image(charts.verdict_chart(deals), "right and wrong answers per deal"),
        "<h2>How much later than the first the right answers came</h2>",
        _image(charts.later_chart(deals), "seconds behind the first right answer, per deal"),
    ])


# A game whose file has not changed for longer than a deal and its pause, and a pause more for a
# slow share, has stopped.
STOPPED_SECONDS = (int(ticks.real_seconds(ticks.ANSWERING))
                   + 2 * ticks.DEAL_PAUSE_SECONDS)


def _clock(t):
    return time.strftime("%H:%M", time.localtime(t))


def _day(t):
    return time.strftime("%A %d %B %Y", time.localtime(t))


def when_played(tally):
    """The game's date as far as the file tells: the times seen while following, else the
    time of the file's last change when this game is its last one."""
    seen = [d for d in tally.deals if d.seen_at is not None]
    if seen:
        first, last = seen[0], seen[-1]
        words = (f"Played on {_day(first.seen_at)}: deal {first.number} began at "
                 f"{_clock(first.seen_at)}")
        if last is not first:
            words += f", deal {last.number} at {_clock(last.seen_at)}"
        return words + "."
    if tally.file_time is not None:
        return (f"Played on {_day(tally.file_time)}: its last record was written at "
                f"{_clock(tally.file_time)}.")
    return ("The file does not tell when it was played: it keeps only the time of its last "
            "record, which belongs to a later game.")


def has_ended(tally, following, now=None):
    """Whether the game is over: another game came after it in the file, or (not while
    following) the file has not changed for longer than a deal."""
    if tally.end is not None:
        return True
    if following or tally.file_time is None:
        return False
    return (time.time() if now is None else now) - tally.file_time > STOPPED_SECONDS


def game_state(tally, following):
    """ "ended during deal 16" where the server stopped in the middle of a deal."""
    if not tally.deals or tally.deals[-1].possible_answer is not None:
        return ""
    n = len(tally.deals)
    if has_ended(tally, following):
        return f"ended during deal {n}"
    if following or tally.file_time is None:
        return f"deal {n} is being played"
    return (f"deal {n} had not ended at "
            f"{time.strftime('%H:%M:%S', time.localtime(tally.file_time))}, when the last record "
            "was written")


def unfinished(tally, following):
    """The last deal's words in its section when it has not ended: what game_state says."""
    if has_ended(tally, following):
        return "The game ended during this deal."
    if following or tally.file_time is None:
        return "It is being played."
    return (f"It had not ended at {time.strftime('%H:%M:%S', time.localtime(tally.file_time))}, "
            "when the last record was written.")


def render(tally, number, games, source, refresh=None, charts=None):
    """The page for game `number` of `games` in the file `source` (a name for the heading);
    with refresh, a hint to the browser to load it again after that many seconds. `charts`
    draws the pictures (a chart_process.ChartDrawer; by default the charts module itself)."""
    if charts is None:
        from . import charts  # matplotlib is loaded only for a page
    rows = standings(tally)
    deals = deal_rows(tally)
    refresh_tag = f'<meta http-equiv="refresh" content="{int(refresh)}">\n' if refresh else ""
    state = game_state(tally, bool(refresh))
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
        f'<p class="about" id="about">Game {number} of {games} in {escape(source)}: '
        f"{len(deals)} deal{'s' if len(deals) != 1 else ''}, {len(rows)} "
        f"player{'s' if len(rows) != 1 else ''}{', ' + state if state else ''}.</p>",
        f'<p class="about" id="when">{escape(when_played(tally))}</p>',
        '<p class="about">This page follows the game: the browser loads it again every '
        f"{int(refresh)} seconds.</p>" if refresh else "",
        "<h2>Standings</h2>",
        _standings_table(rows) if rows else "<p>Nobody has logged in yet.</p>",
    ]
    if deals:
        parts.append(_charts(tally, rows, deals, charts))
        parts += ["<h2>Deals</h2>", _deals_table(tally, deals),
                  _deal_sections(tally, unfinished(tally, bool(refresh)))]
        if rows:
            parts.append(_student_sections(tally, rows))
    else:
        parts.append("<p>No deal yet.</p>")
    parts += ["<h2>Chat</h2>", _chat_table(tally.chat) if tally.chat else "<p>No chat.</p>",
              "</body>", "</html>", ""]
    return "\n".join(parts)
