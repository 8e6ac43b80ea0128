# SPDX-License-Identifier: GPL-2.0-or-later
"""The command line: kalvor-report [options] [FILE]."""

import argparse
import difflib
import signal
import sys
import time

from . import VERSION
from .errors import ReportError, os_reason
from .files import write_atomically
from .lesson import games_of_day, lesson_csv_texts, render_lesson
from .charset import pc_bytes, pc_text
from .follow import follow
from .outputs import (BoardWriter, load_page_maker, write_board_page, write_csv,
                      write_csv_files, write_html)
from .reading import check_readable, pick_game, read_games, swap_path
from .text_out import games_list, standings_text

PROG = "kalvor-report"
RESERVED = (b"SERVER", b"ALL", b"$$$$$$$")
REFRESH_SECONDS = 10  # how soon a browser showing the page looks for a new one while following

USAGE = f"""Usage: {PROG} [options] [FILE]
The standings, deals and chat of a Kalvor game, read from its swap file. FILE is
kalvor.swp in the game directory (--dir, else $KALVOR_DIR, else the current
directory). Without --csv, --html or --board the standings are printed.

  --list          the games in the file: when each began (where a report saw it
                  begin while following), deals, players, the first and the
                  last deal's numbers
  --game N        the game to report: 1 the first, 2 the next, -1 the last
                  (the default), -2 the one before
  --lesson        every game of the file as one lesson: one page, and CSV files
                  whose rows end with the game and its date
  --date DAY      with --lesson, only the games played on DAY (YYYY-MM-DD, as
                  --list shows a game's start)
  --dir DIR       the game directory, where kalvor.swp is
  --csv DIR       write DIR/standings.csv, DIR/deals.csv and DIR/students.csv
                  (files already there are left alone, but with --force)
  --force         replace the CSV files already in --csv's DIR
  --html FILE     write the report as one self-contained page
  --board FILE    write a page for a projector: the deal's numbers in large
                  type, the time left, who has answered, the top ten, the last
                  deal's answer and the address to join (what it shows is in
                  FILE.js beside it; only in a folder no one else can write)
  --join URL      the address the board shows to join, in large type and as a
                  QR code
  --follow        keep the page, the board and the CSV files up to date while
                  the game runs (the board within a second of every verdict,
                  the others after every deal); stop with Ctrl+C
  --merge NAME=OTHER
                  count the student OTHER as NAME (one student under two
                  names); may be given again
  --help          this text
  --version       the version
"""


class _Parser(argparse.ArgumentParser):
    def error(self, message):
        raise ReportError(f"{message}; see '{PROG} --help'.", 2)

    def print_help(self, file=None):
        (file or sys.stdout).write(USAGE)


def _game_number(text):
    try:
        n = int(text)
    except ValueError:
        n = 0
    if n == 0:
        raise argparse.ArgumentTypeError(f"'{text}' is no game number (1, 2, ... or -1, -2, ...)")
    return n


def _merge(text):
    name, eq, other = text.partition("=")
    if not eq or not name or not other:
        raise argparse.ArgumentTypeError(f"'{text}' is not NAME=OTHER")
    raw = []
    for n in (name, other):
        b = pc_bytes(n)
        if b is None:
            raise argparse.ArgumentTypeError(f"'{n}' has a character that no name can hold")
        if len(b) > 10:
            raise argparse.ArgumentTypeError(f"'{n}' is longer than a name (10 characters)")
        if b.upper() in RESERVED:
            raise argparse.ArgumentTypeError(f"'{n}' is no student's name")
        raw.append(b)
    if raw[0] == raw[1]:
        raise argparse.ArgumentTypeError(f"'{text}' names one name twice")
    return tuple(raw)


def _day(text):
    try:
        time.strptime(text, "%Y-%m-%d")
    except ValueError:
        raise argparse.ArgumentTypeError(f"'{text}' is no day (YYYY-MM-DD)") from None
    return text


def _merges(p, pairs):
    """OTHER: NAME, each name followed to the one it is finally counted as."""
    to = {}
    for name, other in pairs:
        if other in to and to[other] != name:
            p.error(f"--merge: {pc_text(other)} is counted as two names")
        to[other] = name
    final = {}
    for other in to:
        name, steps = to[other], 0
        while name in to:
            name, steps = to[name], steps + 1
            if steps > len(to):
                p.error(f"--merge: {pc_text(other)} goes round in a circle")
        final[other] = name
    return final


def parse_args(argv):
    p = _Parser(prog=PROG, add_help=False, allow_abbrev=False)
    p.add_argument("file", nargs="?")
    p.add_argument("--list", action="store_true")
    p.add_argument("--game", type=_game_number, default=-1)
    p.add_argument("--dir")
    p.add_argument("--csv", metavar="DIR")
    p.add_argument("--html", metavar="FILE")
    p.add_argument("--board", metavar="FILE")
    p.add_argument("--merge", action="append", default=[], type=_merge)
    p.add_argument("--lesson", action="store_true")
    p.add_argument("--date", type=_day)
    p.add_argument("--force", action="store_true")
    p.add_argument("--join", metavar="URL")
    p.add_argument("--follow", action="store_true")
    p.add_argument("--help", action="store_true")
    p.add_argument("--version", action="store_true")
    args, extra = p.parse_known_args(argv)
    if extra:
        unknown = [a for a in extra if a.startswith("-")]
        p.error(f"unknown option '{unknown[0]}'" if unknown else "one FILE only")
    if args.follow and not (args.csv or args.html or args.board):
        p.error("--follow keeps files up to date: it needs --csv, --html or --board")
    if args.board and args.list:
        p.error("--board and --list do not go together")
    if args.lesson and (args.follow or args.board):
        p.error("--lesson is a report after the lesson: not with --follow or --board")
    if args.date and not args.lesson:
        p.error("--date picks the games of a lesson: it goes with --lesson")
    args.merge_pairs = args.merge
    args.merge = _merges(p, args.merge)
    if args.follow and args.list:
        p.error("--follow and --list do not go together")
    return args


def check_merges(pairs, names, where):
    """Every name of every --merge is a student the server let in: a typo, or a name in another
    case, would make a student of its own without a word. Exit 2 with the near names."""
    for pair in pairs:
        for n in pair:
            if n in names:
                continue
            near = sorted(m for m in names if m.lower() == n.lower())
            near += [m for m in difflib.get_close_matches(n, sorted(names), 3, 0.6)
                     if m not in near]
            words = (f"; the nearest: {', '.join(pc_text(m) for m in near)}" if near
                     else "; nobody's name is near it")
            raise ReportError(f"--merge {pc_text(pair[0])}={pc_text(pair[1])}: nobody called "
                              f"{pc_text(n)} played in {where}{words}.", 2)


def _lesson(args, path, report, page):
    games = report.lesson
    if not games:
        raise ReportError(f"{path} holds no game: no server has started in it.")
    if args.date:
        games = games_of_day(games, args.date, path)
    check_merges(args.merge_pairs, report.names, "the lesson")
    if args.csv:
        write_csv_files(args.csv, lesson_csv_texts(games), args.force)
    if args.html:
        try:
            write_atomically(args.html, render_lesson(page, games, len(report.lesson), path))
        except OSError as e:
            raise ReportError(f"cannot write {args.html}: {os_reason(e)}.")
    if not (args.csv or args.html):
        for number, tally in games:
            sys.stdout.write(standings_text(tally, number, len(report.lesson)))


def _report(args, path):
    page = load_page_maker() if args.html else None
    splitter = read_games(path, args.game, args.merge, lesson=args.lesson)
    if args.list:
        sys.stdout.write(games_list(splitter.games(), splitter.starts))
        return
    if args.lesson:
        return _lesson(args, path, splitter, page)
    number, tally, games = pick_game(splitter, path)
    check_merges(args.merge_pairs, splitter.names, f"game {number}")
    if args.csv:
        write_csv(tally, args.csv, args.force)
    if args.html:
        write_html(page, tally, number, games, path, args.html)
    if args.board:
        write_board_page(args.board, args.join)
        BoardWriter(args.board)(number, tally)
    if not (args.csv or args.html or args.board):
        sys.stdout.write(standings_text(tally, number, games))


def _follow(args, path):
    page = load_page_maker() if args.html else None
    check_readable(path, missing_ok=True)  # a file not there yet is waited for; others told
    stop = []

    def on_signal(signum, frame):
        stop.append(signum)
    signal.signal(signal.SIGINT, on_signal)
    signal.signal(signal.SIGTERM, on_signal)

    force = [args.force]  # the files this run wrote once are its own to rewrite

    def write(number, tally, games):
        if args.csv:
            write_csv(tally, args.csv, force[0])
            force[0] = True
        if args.html:
            write_html(page, tally, number, games, path, args.html, refresh=REFRESH_SECONDS)
    board = None
    if args.board:
        write_board_page(args.board, args.join)
        board = BoardWriter(args.board)

    def note(sentence):
        sys.stderr.write(f"{PROG}: {sentence}\n")
        sys.stderr.flush()
    follow(path, args.game, write, lambda: bool(stop), note, merge=args.merge, board=board)


def main(argv=None):
    for stream in (sys.stdout, sys.stderr):
        stream.reconfigure(errors="replace")
    try:
        args = parse_args(sys.argv[1:] if argv is None else argv)
        if args.help:
            sys.stdout.write(USAGE)
            return 0
        if args.version:
            sys.stdout.write(f"{PROG} {VERSION}\n")
            return 0
        path = swap_path(args.file, args.dir)
        if args.follow:
            _follow(args, path)
        else:
            _report(args, path)
        return 0
    except ReportError as e:
        sys.stderr.write(f"{PROG}: {e}\n")
        return e.code
    except BrokenPipeError:
        return 0  # the reader of the output went away (| head)
    except KeyboardInterrupt:
        return 128 + signal.SIGINT  # Ctrl+C while a report is made: nothing half written, no trace


if __name__ == "__main__":
    sys.exit(main())
