# SPDX-License-Identifier: GPL-2.0-or-later
"""A lesson: every game of a file (the teacher restarts the server between them) as one report:
one page, and CSV files whose rows carry their game and its date."""

import re
import time
from html import escape

from .csv_files import LESSON_FILES, lesson_csv
from .errors import ReportError
from .standings import standings


def game_time(tally):
    """When the game was played as far as anything tells (None where nothing does): its start
    as a report saw it, else its first deal seen while following, else, for the file's last
    game, the file's last change."""
    if tally.start_time is not None:
        return tally.start_time
    seen = [d.seen_at for d in tally.deals if d.seen_at is not None]
    if seen:
        return seen[0]
    return tally.file_time


def date_text(t):
    return "" if t is None else time.strftime("%Y-%m-%d", time.localtime(t))


def time_text(t):
    return "-" if t is None else time.strftime("%Y-%m-%d %H:%M", time.localtime(t))


def games_of_day(games, day, source):
    """The games played on `day` (YYYY-MM-DD); a ReportError naming the days there are when
    none was. A game whose time nothing tells belongs to no day."""
    kept = [(n, tally) for n, tally in games if date_text(game_time(tally)) == day]
    if kept:
        return kept
    days = sorted({date_text(game_time(t)) for _, t in games} - {""})
    known = (f"its games were played on {', '.join(days)}" if days
             else "no game of it has a known day")
    raise ReportError(f"no game of {source} was played on {day}: {known} (a game's day is known "
                      "where a report following it saw it begin, and for the file's last game).")


def lesson_csv_texts(games):
    """games: (number, tally). {file name: text} of the lesson's three files."""
    dated = [(number, date_text(game_time(tally)), tally) for number, tally in games]
    return {name: lesson_csv(header, rows, dated) for name, header, rows in LESSON_FILES}


_BODY = re.compile(r"<body>\n(.*)\n</body>", re.S)


def _game_body(page_text, number):
    """A game's page without its head, every id and link of it made the game's own. Every text
    from the file is escaped in the page, so ' id="' and 'href="#' are the page's own markup."""
    body = _BODY.search(page_text).group(1)
    return (body.replace(' id="', f' id="game-{number}-')
            .replace('href="#', f'href="#game-{number}-'))


def _summary(games):
    """Each student across the games: the score in each, and right and wrong in all."""
    numbers = [n for n, _ in games]
    by_name = {}
    for n, tally in games:
        for s in standings(tally):
            row = by_name.setdefault(s.raw_name, [s.name, {}, 0, 0])
            row[1][n] = s.score
            row[2] += s.right
            row[3] += s.wrong
    head = "".join(f'<th><a href="#game-{n}">game {n}</a></th>' for n in numbers)
    out = ['<table id="lesson">',
           f'<tr><th class="text">name</th>{head}<th>right</th><th>wrong</th></tr>']
    for raw in sorted(by_name):
        name, scores, right, wrong = by_name[raw]
        cells = "".join(f"<td>{'' if scores.get(n) is None else scores[n]}</td>"
                        for n in numbers)
        out.append(f'<tr><td class="text">{escape(name)}</td>{cells}<td>{right}</td>'
                   f"<td>{wrong}</td></tr>")
    out.append("</table>")
    return "\n".join(out)


def render_lesson(page_maker, games, count, source):
    """One page for every game: a table of each student's scores, then each game's report."""
    pages = [(n, page_maker.render(tally, n, count, source)) for n, tally in games]
    first = pages[0][1]
    head = first[:first.index("<body>")]
    head = re.sub(r"<title>.*?</title>", "<title>Kalvor: a lesson</title>", head)
    when = [date_text(game_time(t)) for _, t in games]
    days = sorted({d for d in when if d})
    parts = [head + "<body>", "<h1>Kalvor: a lesson</h1>",
             f'<p class="about" id="about">{len(games)} game{"s" if len(games) != 1 else ""} '
             f"in {escape(source)}{', played on ' + ', '.join(days) if days else ''}.</p>",
             "<h2>Every student, game by game (the score at each game's end)</h2>",
             _summary(games)]
    for n, text in pages:
        parts += [f'<section class="game" id="game-{n}">', _game_body(text, n), "</section>"]
    parts += ["</body>", "</html>", ""]
    return "\n".join(parts)
