#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor-report on swap files: a game recorded from the real server and bots, against the
figures worked out here from its records; a table of small hand-made files for the edge cases;
the command line's answers to bad input. Usage: report_cases.py --bin DIR"""

import importlib
import json
import os
import random
import signal
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import kalvor_swap as ks
from expected import (expected_deals, expected_silent, expected_standings, expected_students,
                      merged, standings_csv_rows, taking_part)
from html_tables import read_tables
from kalvor_swap import (AFTER_START, ALL, BROKEN, CHAT, CLAIM, DEAL, END_BODY, END_RECIPIENT,
                         END_SENDER, FILE_NAME, FRAMING, LOGIN_ACCEPTED, NO_ANSWER, NUMBERS,
                         POSSIBLE_ANSWER, RIGHT, ROLL_CALL, SERVER, SERVER_RUNNING, STANDING,
                         START, STARTING_SERVER, VALUE)
from kalvor_swap import ANSWER as ANSWER_KIND
from kalvor_system import dump

HERE = Path(__file__).resolve().parent

BIN = None  # set from --bin


# Whole records, each a bytes string, built with kalvor_swap (ks); cut() leaves out a record's
# end, for the damaged ones.
rec = ks.record


def cut(sender, recipient, body):
    return rec(sender, recipient, body)[:-len(END_BODY)]


def server(to, body):
    return rec(SERVER, to, body)


PROBE = rec(STARTING_SERVER, SERVER, ks.only(ks.PROBE))
ANSWER = server(STARTING_SERVER, ks.only(SERVER_RUNNING))


def deal(numbers, players):
    return server(ALL, ks.deal(numbers, players, seconds=63))


def let_in(name):
    return server(name, ks.login_accepted(59))


def standing(name, score, rank=1):
    return server(name, ks.standing(score, 9999, 0, rank))


def right(name, points, place, later=0):
    return server(name, ks.right(points, place, later))


def wrong(name, reason=NUMBERS):
    return server(name, ks.wrong(reason, 35))


def roll_call(name):
    return rec(name, SERVER, ks.only(ROLL_CALL))


def over(answer=b"(1+2+3)*4"):
    return server(ALL, POSSIBLE_ANSWER + answer)


def run(*args, cwd=None, env=None):
    return subprocess.run([str(BIN / "kalvor-report"), *map(str, args)], capture_output=True,
                          cwd=cwd, env=env, timeout=60)


def measured(args, during=None, timeout=120):
    """(exit code, stdout, stderr, peak resident kB) of kalvor-report run with args;
    during(proc), when given, runs while it does."""
    with tempfile.TemporaryFile() as out, tempfile.TemporaryFile() as err:
        proc = subprocess.Popen([str(BIN / "kalvor-report"), *map(str, args)], stdout=out,
                                stderr=err)
        try:
            if during is not None:
                during(proc)
            deadline = time.monotonic() + timeout
            while True:
                pid, status, usage = os.wait4(proc.pid, os.WNOHANG)
                if pid:
                    break
                if time.monotonic() > deadline:
                    raise AssertionError(f"kalvor-report {args} did not end in {timeout} s")
                time.sleep(0.02)
        except BaseException:
            proc.kill()
            proc.wait()
            raise
        proc.returncode = os.waitstatus_to_exitcode(status)  # reaped here, not by Popen
        out.seek(0)
        err.seek(0)
        return proc.returncode, out.read(), err.read(), usage.ru_maxrss


def report_module(name):
    """A module of the report's package, from the source tree (tools/report on PYTHONPATH)."""
    return importlib.import_module(f"kalvor_report.{name}")


def wait_rows(test, path, want, timeout=10):
    deadline = time.monotonic() + timeout
    got = None
    while time.monotonic() < deadline:
        if path.exists():
            got = standings_csv_rows(path)
            if got == want:
                return
        time.sleep(0.05)
    test.fail(f"{path.name} is {got}, not {want}")


class Scratch(unittest.TestCase):
    def setUp(self):
        self._tmp = tempfile.TemporaryDirectory(prefix="kalvor-report-test-")
        self.dir = Path(self._tmp.name)

    def tearDown(self):
        self._tmp.cleanup()

    def swap(self, data, name=FILE_NAME):
        path = self.dir / name
        path.write_bytes(data)
        return path

    def report_csv(self, path, *args):
        out = self.dir / "csv"
        result = run(path, "--csv", out, "--force", *args)
        self.assertEqual(result.returncode, 0, result.stderr.decode(errors="replace"))
        self.assertEqual(result.stderr, b"")
        return out


class RecordedGame(Scratch):
    """recorded.swp: the real server and three kalvor-bot players for six deals (made with
    live_game.py record)."""

    def test_standings_and_deals_match_the_records(self):
        recorded = HERE / "recorded.swp"
        recs = dump(BIN, recorded)
        out = self.report_csv(recorded)
        want = expected_standings(recs)
        self.assertEqual(len(want), 3)
        self.assertEqual(standings_csv_rows(out / "standings.csv"), want)
        self.assertEqual(standings_csv_rows(out / "deals.csv"), expected_deals(recs))
        raw = (out / "standings.csv").read_bytes()
        self.assertTrue(raw.startswith(b"rank,name,score,right,wrong,first,deals\r\n"))
        self.assertTrue((out / "deals.csv").read_bytes().startswith(
            b"deal,numbers,possible_answer,players,right,wrong,first_name\r\n"))


class Lesson(Scratch):
    """lesson.swp: a lesson with the real server and kalvor-bot students (made with live_game.py
    lesson): stay1 plays throughout, away1 leaves after deal 3 and comes back for deal 7, old1
    leaves after deal 3 and comes back as new1, and the server is stopped in deal 8. The
    students' and the deals' figures against those worked out here from its records."""

    MERGE = {b"old1": b"new1"}

    def setUp(self):
        super().setUp()
        self.path = self.swap((HERE / "lesson.swp").read_bytes())
        hour_ago = time.time() - 3600  # read after the lesson
        os.utime(self.path, (hour_ago, hour_ago))
        self.recs = dump(BIN, self.path)

    def test_the_lesson_is_what_it_should_be(self):
        deals = taking_part(self.recs, b"away1")
        self.assertTrue(any(b - a > 1 for a, b in zip(deals, deals[1:])), deals)
        self.assertTrue(taking_part(self.recs, b"old1") and taking_part(self.recs, b"new1"))
        kinds = [ks.kind(b) for _, s, t, b in self.recs if s == SERVER and t == ALL]
        self.assertEqual((kinds.count(DEAL), kinds[-1]), (8, DEAL))  # stopped in deal 8

    def test_csv_files_with_and_without_merging(self):
        for merge, args in (({}, []), (self.MERGE, ["--merge", "new1=old1"])):
            with self.subTest(args=args):
                out = self.report_csv(self.path, *args)
                recs = merged(self.recs, merge)
                rows = standings_csv_rows(out / "students.csv")
                self.assertEqual(rows, expected_students(recs))
                self.assertEqual({r[1] for r in rows},
                                 {"stay1", "away1", "new1"} | ({"old1"} if not merge else set()))
                self.assertEqual(standings_csv_rows(out / "standings.csv"),
                                 expected_standings(recs))
                self.assertEqual(standings_csv_rows(out / "deals.csv"), expected_deals(recs))
                self.assertTrue((out / "students.csv").read_bytes().startswith(
                    b"deal,name,sent,verdict,points,seconds_after_first\r\n"))

    def test_a_merge_of_names_nobody_had_writes_nothing(self):
        same = self.dir / "same"
        result = run(self.path, "--csv", same, "--merge", "nobody=absent")
        self.assertEqual(result.returncode, 2, result.stderr)
        self.assertFalse(same.exists())

    def page(self, *args):
        page = self.dir / "lesson.html"
        result = run(self.path, "--html", page, *args)
        if result.returncode != 0 and b"matplotlib" in result.stderr:
            self.skipTest(result.stderr.decode().strip())
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        return read_tables(page.read_text(encoding="utf-8"))

    def test_page_sections(self):
        dom = self.page("--merge", "new1=old1")
        recs = merged(self.recs, self.MERGE)
        self.assertIn("8 deals, 3 players, ended during deal 8.", dom.texts["about"])
        self.assertTrue(dom.texts["when"].startswith("Played on "), dom.texts["when"])
        deals, silent = expected_deals(recs), expected_silent(recs)
        got = dom.tables["deals"][1:]
        self.assertEqual([[r[0], r[1], r[5], r[6], r[7], r[8]] for r in got],
                         [[d[0], d[1], d[4], d[5], str(s), d[6]] for d, s in zip(deals, silent)])
        students = expected_students(recs)
        names = sorted({r[1] for r in students})
        for n, deal in enumerate(deals, 1):
            want = [r for r in students if r[0] == str(n)]
            turns = dom.tables.get(f"deal-{n}-turns", [[]])[1:]
            with self.subTest(deal=n):
                self.assertEqual([[t[0], t[1] if t[1] != "nothing" else "", t[2], t[4], t[5]]
                                  for t in turns], [r[1:] for r in want])
                for t in turns:  # a wrong answer is told why, a right one is not
                    self.assertEqual(bool(t[3]), t[2] == "wrong", t)
        order = [r[1] for r in expected_standings(recs)]
        self.assertEqual(sorted(order), names)
        for k, name in enumerate(order, 1):
            rows = dom.tables[f"student-{k}-turns"][1:]
            with self.subTest(student=name):
                self.assertEqual(len(rows), len(deals))
                for row in rows:
                    want = [r for r in students if r[0] == row[0] and r[1] == name]
                    if want:
                        w = want[0]
                        self.assertEqual([row[2] if row[2] != "nothing" else "", row[3], row[5],
                                          row[6]], w[2:], row)
                    else:
                        self.assertEqual(row[2:], ["absent", "", "", "", ""], row)

    def test_a_game_stopped_just_now_may_still_be_running(self):
        os.utime(self.path)
        self.assertRegex(self.page().texts["about"], r"8 deals, 4 players, deal 8 had not ended "
                                                     r"at \d\d:\d\d:\d\d, when the last record")

    def test_chart_lines_end_where_a_student_left_and_start_where_they_came(self):
        reading = report_module("reading")
        runs = report_module("standings").runs
        _, tally = reading.read_games(str(self.path), -1).pick()
        for name, pieces in ((b"stay1", 1), (b"away1", 2), (b"old1", 1), (b"new1", 1)):
            with self.subTest(name=name):
                history = tally.score_history(tally.players[name])
                self.assertEqual([d for d, _ in history], taking_part(self.recs, name))
                self.assertEqual(len(runs(history)), pieces)


# Each case: what it shows, the file's bytes, extra arguments, and the standings rows
# (rank, name, score, right, wrong, first, deals), worked out by hand.
G = (1, 2, 3, 4)
CASES = [
    ("a player without a standing is last, without a rank or a score",
     PROBE + deal(G, 0) + let_in(b"ann") + let_in(b"bob") + deal(G, 2) + roll_call(b"ann")
     + roll_call(b"bob") + standing(b"ann", 100) + right(b"bob", 50, 1) + right(b"ann", 49, 2, 1)
     + over(),
     [], [["1", "ann", "149", "1", "0", "0", "1"], ["", "bob", "", "1", "0", "1", "1"]]),
    ("equal scores share a rank; the next rank counts everybody above; byte order of names",
     PROBE + let_in(b"cy") + let_in(b"ann") + let_in(b"Bob") + let_in(b"dan") + deal(G, 4)
     + standing(b"cy", 300) + standing(b"ann", 200) + standing(b"Bob", 200) + standing(b"dan", 90),
     [], [["1", "cy", "300", "0", "0", "0", "0"], ["2", "Bob", "200", "0", "0", "0", "0"],
          ["2", "ann", "200", "0", "0", "0", "0"], ["4", "dan", "90", "0", "0", "0", "0"]]),
    ("a score is kept within 0..9999 after every verdict, as the server keeps it",
     PROBE + let_in(b"low") + let_in(b"top") + deal(G, 2) + standing(b"low", 5)
     + wrong(b"low", VALUE) + right(b"low", 30, 1) + standing(b"top", 9990) + right(b"top", 50, 2)
     + wrong(b"top"),
     [], [["1", "top", "9989", "1", "1", "0", "0"], ["2", "low", "30", "1", "1", "1", "0"]]),
    ("the score is the last standing and the verdicts after it; verdicts before it count only "
     "as verdicts; roll calls once a deal, none before the first deal",
     PROBE + let_in(b"ann") + roll_call(b"ann") + right(b"ann", 50, 1) + deal(G, 1)
     + roll_call(b"ann") + roll_call(b"ann") + standing(b"ann", 100) + wrong(b"ann")
     + deal(G, 1) + roll_call(b"ann") + standing(b"ann", 120) + right(b"ann", 50, 1),
     [], [["1", "ann", "170", "2", "1", "2", "2"]]),
    ("only the server's word counts: verdicts and logins from others, and to nobody let in",
     PROBE + let_in(b"ann") + deal(G, 1) + standing(b"ann", 100)
     + rec(b"SERVE", b"ann", ks.right(50, 1, 0)) + rec(b"ann", b"ann", ks.login_accepted(59))
     + rec(b"eve", SERVER, STANDING + b"09999") + right(b"ghost", 50, 1),
     [], [["1", "ann", "100", "0", "0", "0", "0"]]),
    ("two games in one file: the last is the default",
     PROBE + let_in(b"ann") + deal(G, 1) + standing(b"ann", 100) + PROBE + deal(G, 0)
     + let_in(b"bob") + deal(G, 1) + standing(b"bob", 100),
     [], [["1", "bob", "100", "0", "0", "0", "0"]]),
    ("two games in one file: --game 1 picks the first",
     PROBE + let_in(b"ann") + deal(G, 1) + standing(b"ann", 100) + PROBE + deal(G, 0)
     + let_in(b"bob"), ["--game", "1"], [["1", "ann", "100", "0", "0", "0", "0"]]),
    ("two games in one file: --game -2 is the one before the last",
     PROBE + let_in(b"ann") + PROBE + let_in(b"bob") + PROBE + let_in(b"cy"),
     ["--game", "-2"], [["", "bob", "", "0", "0", "0", "0"]]),
    ("a probe that the running server answers is a second server that gave up: one game",
     PROBE + let_in(b"ann") + deal(G, 1) + standing(b"ann", 100) + PROBE + right(b"ann", 50, 1)
     + ANSWER + let_in(b"bob"),
     [], [["1", "ann", "150", "1", "0", "1", "0"], ["", "bob", "", "0", "0", "0", "0"]]),
    ("a game whose server started before the file did (the file was emptied)",
     deal(G, 1) + let_in(b"ann") + standing(b"ann", 100),
     [], [["1", "ann", "100", "0", "0", "0", "0"]]),
    ("damaged records are passed over as the game's reader passes them over",
     b"junk" + END_BODY + END_SENDER + PROBE + START + b"x" + let_in(b"ann") + START
     + let_in(b"bob") + cut(SERVER, b"cy", LOGIN_ACCEPTED + b"0") + let_in(b"dan") + deal(G, 3)
     + cut(SERVER, b"ann", STANDING + b"00100") + server(b"ann", STANDING + b"00200099990000000001")
     + server(b"bob", STANDING + b"00300") + END_BODY + END_BODY + END_RECIPIENT
     + server(b"dan\x00x", STANDING + b"00050")
     + server(b"dan", ks.right(50, 1, 0) + AFTER_START + END_SENDER)
     + rec(SERVER, b"longer-name-12", ks.login_accepted(59))
     + server(b"bob", STANDING + b"01" + START + b"00") + cut(SERVER, b"bob", RIGHT + b"050"),
     [], [["1", "bob", "300", "0", "0", "0", "0"], ["2", "ann", "200", "0", "0", "0", "0"],
          ["3", "dan", "100", "1", "0", "1", "0"], ["", "longer-nam", "", "0", "0", "0", "0"]]),
    ("bodies too short or beyond the digits: fields that are not there read as 0, negative "
     "digit fields in ten's complement",
     PROBE + let_in(b"ann") + let_in(b"bob") + let_in(b"cy") + server(ALL, DEAL)
     + standing(b"ann", 100) + server(b"ann", RIGHT) + standing(b"bob", -10)
     + server(b"cy", STANDING + b"12"),
     [], [["1", "ann", "100", "1", "0", "0", "0"], ["2", "cy", "12", "0", "0", "0", "0"],
          ["3", "bob", "0", "0", "0", "0", "0"]]),
    ("names as players see them: each byte its PC glyph; markup stays text",
     PROBE + let_in(b"\x82t\xe9") + let_in(b"<b>&amp;") + let_in(b'a,"b"') + let_in(b"\x7f\x10\xff")
     + deal(G, 3) + standing(b"\x82t\xe9", 300) + standing(b"<b>&amp;", 200)
     + standing(b'a,"b"', 150) + standing(b"\x7f\x10\xff", 100),
     [], [["1", "étΘ", "300", "0", "0", "0", "0"], ["2", "<b>&amp;", "200", "0", "0", "0", "0"],
          ["3", 'a,"b"', "150", "0", "0", "0", "0"], ["4", "⌂►\xa0", "100", "0", "0", "0", "0"]]),
]


def answer(name, text=None):
    return rec(name, SERVER, ks.no_answer_claim() if text is None else ks.answer(text))


# Each case: what it shows, the file's bytes, extra arguments, and students.csv's rows
# (deal, name, sent, verdict, points, seconds_after_first), worked out by hand.
STUDENT_CASES = [
    ("the first answer and the first verdict of a deal count; a roll call alone is a row; "
     "names by their bytes",
     PROBE + deal(G, 0) + let_in(b"bob") + let_in(b"Ann") + let_in(b"cy") + deal(G, 3)
     + roll_call(b"cy") + answer(b"bob", b"(1+2+3)*4") + answer(b"bob", b"4*3*2*1")
     + right(b"bob", 50, 1) + right(b"bob", 48, 2, 2) + answer(b"Ann") + wrong(b"Ann", CLAIM)
     + deal(G, 3) + answer(b"Ann", b"1+2+3+4") + wrong(b"Ann", VALUE) + roll_call(b"bob")
     + right(b"bob", 47, 3, 3),
     [], [["2", "Ann", "No Answer", "wrong", "-10", ""],
          ["2", "bob", "(1+2+3)*4", "right", "+50", "0"],
          ["2", "cy", "", "", "", ""], ["3", "Ann", "1+2+3+4", "wrong", "-10", ""],
          ["3", "bob", "", "right", "+47", "3"]]),
    ("nobody the server did not let in; nothing before the first deal; a verdict without a "
     "roll call or an answer is no row",
     PROBE + let_in(b"ann") + answer(b"ann", b"1") + right(b"ann", 50, 1) + deal(G, 1)
     + answer(b"eve", b"1*2*3*4") + right(b"eve", 50, 1) + right(b"ann", 50, 1)
     + rec(b"ann", b"SERVE", ks.answer(b"9")),
     [], []),
    ("an answer as the server takes it: whatever follows the byte after f; PC glyphs",
     PROBE + let_in(b"\x82a") + deal(G, 1) + rec(b"\x82a", SERVER, ANSWER_KIND + b"x<b>\xe9"),
     [], [["1", "éa", "<b>Θ", "", "", ""]]),
    ("--merge: the records of the second name count as the first's; its row is the first's",
     PROBE + let_in(b"ann") + deal(G, 1) + answer(b"ann", b"1+2") + wrong(b"ann", BROKEN)
     + let_in(b"anna") + deal(G, 1) + roll_call(b"anna") + answer(b"anna", b"1*2*3*4")
     + right(b"anna", 50, 1),
     ["--merge", "ann=anna"], [["1", "ann", "1+2", "wrong", "-10", ""],
                               ["2", "ann", "1*2*3*4", "right", "+50", "0"]]),
]


class EdgeCases(Scratch):
    def test_students(self):
        for what, data, args, want in STUDENT_CASES:
            with self.subTest(what):
                out = self.report_csv(self.swap(data), *args)
                self.assertEqual(standings_csv_rows(out / "students.csv"), want)

    def test_cases(self):
        for what, data, args, want in CASES:
            with self.subTest(what):
                out = self.report_csv(self.swap(data), *args)
                self.assertEqual(standings_csv_rows(out / "standings.csv"), want)

    def test_deals_table(self):
        data = (PROBE + deal((3, 10, 12, 13), 0) + let_in(b"ann") + let_in(b"bob") + over()
                + deal((1, 1, 1, 1), 2) + wrong(b"ann", CLAIM) + right(b"bob", 50, 1)
                + over(NO_ANSWER) + deal((13, 13, 13, 13), 2) + right(b"ann", 50, 1)
                + right(b"bob", 45, 2, 5) + over(b"13+13-(13/13)") + deal((2, 2, 6, 6), 1))
        out = self.report_csv(self.swap(data))
        self.assertEqual(standings_csv_rows(out / "deals.csv"), [
            ["1", "3 10 12 13", "(1+2+3)*4", "0", "0", "0", ""],
            ["2", "1 1 1 1", "No Answer", "2", "1", "1", "bob"],
            ["3", "13 13 13 13", "13+13-(13/13)", "2", "2", "0", "ann"],
            ["4", "2 2 6 6", "", "1", "0", "0", ""],
        ])

    def test_quoting_is_rfc_4180(self):
        out = self.report_csv(self.swap(PROBE + let_in(b'a,"b"') + standing(b'a,"b"', 7)))
        self.assertEqual((out / "standings.csv").read_bytes().split(b"\r\n")[1],
                         b'1,"a,""b""",7,0,0,0,0')

    def test_list(self):
        data = (b"chat before" + END_BODY + PROBE + deal((1, 2, 3, 4), 0) + let_in(b"ann")
                + deal((5, 6, 7, 8), 1) + PROBE + ANSWER + PROBE + let_in(b"bob"))
        result = run("--list", self.swap(data))
        self.assertEqual(result.returncode, 0, result.stderr)
        lines = result.stdout.decode().splitlines()
        self.assertEqual(len(lines), 3, lines)
        second = len(b"chat before" + END_BODY + PROBE + deal((1, 2, 3, 4), 0) + let_in(b"ann")
                     + deal((5, 6, 7, 8), 1) + PROBE + ANSWER)
        # Nobody saw these games begin: no time.
        self.assertEqual(lines[1].split(), ["1", "-", "2", "1", "1", "2", "3", "4", "5", "6",
                                            "7", "8"])
        self.assertEqual(lines[2].split(), ["2", "-", "0", "1", "-", "-"])
        self.assertGreater(second, 0)

    def test_any_bytes(self):
        # Whatever the bytes, a sentence or a report, never a crash.
        import random
        rnd = random.Random(5)
        pieces = [PROBE, ANSWER, deal(G, 2), let_in(b"a" + START + b"b"), standing(b"ann", 5),
                  *(bytes([b]) for b in FRAMING), b"\x00", b"\xff", right(b"ann", 1, 1),
                  over(b""), server(ALL, DEAL + b"\xff\xff\xff"), roll_call(b"ann")]
        for n in range(40):
            data = b"".join(rnd.choice(pieces) if rnd.random() < 0.7 else
                            bytes(rnd.randrange(256) for _ in range(rnd.randrange(1, 8)))
                            for _ in range(rnd.randrange(1, 60)))
            path = self.swap(data)
            for args in ([], ["--list"], ["--csv", self.dir / "out"]):
                result = run(path, *args)
                self.assertIn(result.returncode, (0, 1), (data, result.stderr))
                self.assertNotIn(b"Traceback", result.stderr, data)


class FollowFile(Scratch):
    """--follow on a file that the test writes as a game would: rewritten when a deal ends, a
    record cut by the end of the file read once it is whole, a file emptied or replaced read
    again from its beginning, SIGTERM a clean stop."""

    def wait_rows(self, path, want, timeout=10):
        wait_rows(self, path, want, timeout)

    def append(self, path, data):
        with open(path, "ab") as f:
            f.write(data)

    def test_follow(self):
        swap = self.swap(PROBE + deal(G, 0) + let_in(b"ann"))
        out = self.dir / "csv"
        proc = subprocess.Popen([str(BIN / "kalvor-report"), "--follow", "--csv", str(out),
                                 str(swap)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        try:
            deals = out / "deals.csv"
            self.wait_rows(deals, [["1", "1 2 3 4", "", "0", "0", "0", ""]])
            # A standing alone changes nothing to write; the deal's end does.
            self.append(swap, standing(b"ann", 100) + right(b"ann", 50, 1))
            time.sleep(1.5)
            self.assertEqual(standings_csv_rows(out / "standings.csv"),
                             [["", "ann", "", "0", "0", "0", "0"]])
            whole = over() + deal(G, 1)
            self.append(swap, over() + whole[:7])
            self.wait_rows(out / "standings.csv", [["1", "ann", "150", "1", "0", "1", "0"]])
            self.wait_rows(deals, [["1", "1 2 3 4", "(1+2+3)*4", "0", "1", "0", "ann"]])
            self.append(swap, deal(G, 1)[7:])
            self.wait_rows(deals, [["1", "1 2 3 4", "(1+2+3)*4", "0", "1", "0", "ann"],
                                   ["2", "1 2 3 4", "", "1", "0", "0", ""]])
            # Emptied and written anew; then replaced by another file.
            swap.write_bytes(PROBE + deal(G, 0) + let_in(b"bob"))
            self.wait_rows(out / "standings.csv", [["", "bob", "", "0", "0", "0", "0"]])
            fresh = self.swap(PROBE + deal(G, 0) + let_in(b"cy") + standing(b"cy", 7) + over()
                              + PROBE + ANSWER, "fresh.swp")
            os.replace(fresh, swap)
            self.wait_rows(out / "standings.csv", [["1", "cy", "7", "0", "0", "0", "0"]])
            proc.terminate()
            self.assertEqual(proc.wait(10), 0)
            self.assertEqual(proc.stderr.read(), b"")
            self.assertEqual(sorted(p.name for p in out.iterdir()),
                             ["deals.csv", "standings.csv", "students.csv"])
        finally:
            proc.kill()
            proc.wait()
            proc.stdout.close()
            proc.stderr.close()


class StopWhileReading(Scratch):
    """A stop asked for in the middle of a long first read ends that read, and the half read is
    not kept: the next poll reads the file whole, counting nothing twice."""

    def test_a_stop_ends_a_long_read_and_leaves_nothing_half_read(self):
        follow = report_module("follow")
        STOP_LOOK_RECORDS, Follower = follow.STOP_LOOK_RECORDS, follow.Follower
        many = standing(b"ann", 5) * (3 * STOP_LOOK_RECORDS)
        swap = self.swap(PROBE + deal(G, 0) + let_in(b"ann") + many + right(b"ann", 50, 1)
                         + over())
        follower = Follower(str(swap), -1)
        looks = []
        self.assertTrue(follower.poll(lambda: looks.append(1) or True))
        self.assertEqual((looks, follower.shown()), ([1], None))
        self.assertTrue(follower.poll())
        number, tally, games = follower.shown()
        self.assertEqual((number, games, len(tally.deals), tally.ended_deals), (1, 1, 1, 1))

    def test_a_stop_ends_a_long_read_of_bytes_without_records(self):
        # Megabytes that hold no record (a hole where the file system cannot tell of it): the
        # stop is looked for after every block read, not only every so many records.
        follower = report_module("follow").Follower
        block = report_module("records").BLOCK
        swap = self.swap(PROBE + deal(G, 0) + let_in(b"ann") + b"x" * (3 * block) + over())
        follower = follower(str(swap), -1)
        looks = []
        self.assertTrue(follower.poll(lambda: looks.append(1) or True))
        self.assertEqual((looks, follower.shown()), ([1], None))
        self.assertTrue(follower.poll())
        number, tally, games = follower.shown()
        self.assertEqual((number, games, len(tally.deals), tally.ended_deals), (1, 1, 1, 1))


class Links(Scratch):
    """Nothing but a regular file with one name is read as the swap file: a link put at its
    name is refused in one sentence in every mode, and what it points to is left as it was, or
    never made. The files the report writes replace whatever has their names and never write
    through it."""

    GAME = PROBE + deal(G, 0) + let_in(b"ann") + standing(b"ann", 100)

    def victim(self, folder, name="victim"):
        path = folder / name
        path.write_bytes(self.GAME)  # a game: read through the link, it would be reported
        return path, path.stat()

    def assert_untouched(self, path, before):
        after = path.stat()
        self.assertEqual((path.read_bytes(), after.st_mtime_ns, after.st_mode, after.st_nlink),
                         (self.GAME, before.st_mtime_ns, before.st_mode, 1), path)

    def test_links_at_the_swap_files_name(self):
        link = "is a symbolic link; the report will not read through it."
        cases = [
            ("a symbolic link to a file", "link", link),
            ("a dangling symbolic link", "dangling", link),
            ("a hard link", "hard", "has 2 hard links; the report will not read a file that has "
                                    "other names."),
            ("a FIFO", "fifo", "is a FIFO, not a swap file."),
        ]
        n = 0
        for what, kind, sentence in cases:
            for mode in ([], ["--list"], ["--csv", "csv"], ["--follow", "--csv", "csv"]):
                with self.subTest(what, mode=mode):
                    n += 1
                    folder = self.dir / f"case{n}"
                    folder.mkdir()
                    swap = folder / FILE_NAME
                    target, before = self.victim(folder)
                    never = folder / "never"
                    {"link": lambda: swap.symlink_to(target),
                     "dangling": lambda: swap.symlink_to(never),
                     "hard": lambda: os.link(target, swap),
                     "fifo": lambda: os.mkfifo(swap)}[kind]()
                    result = run(*[folder / a if a == "csv" else a for a in mode], swap)
                    self.assertEqual((result.returncode, result.stdout, result.stderr.decode()),
                                     (1, b"", f"kalvor-report: {swap} {sentence}\n"))
                    self.assertFalse(never.exists())
                    self.assertFalse((folder / "csv").exists())
                    swap.unlink()
                    self.assert_untouched(target, before)

    def test_a_link_put_in_while_following_ends_it(self):
        for what, plant, sentence in (
                ("a symbolic link renamed over the file",
                 lambda swap, target: (swap.parent / "new").symlink_to(target)
                 or os.replace(swap.parent / "new", swap),
                 "is a symbolic link; the report will not read through it."),
                ("a second name given to the file", lambda swap, target: os.link(swap, target),
                 "has 2 hard links; the report will not read a file that has other names.")):
            with self.subTest(what):
                folder = self.dir / what.split()[1]
                folder.mkdir()
                swap = folder / FILE_NAME
                swap.write_bytes(PROBE + deal(G, 0) + let_in(b"bob"))
                target = folder / "victim"
                before = None
                if "symbolic" in what:
                    target, before = self.victim(folder)
                out = folder / "csv"
                proc = subprocess.Popen([str(BIN / "kalvor-report"), "--follow", "--csv", str(out),
                                         str(swap)], stdout=subprocess.PIPE, stderr=subprocess.PIPE)
                try:
                    wait_rows(self, out / "standings.csv", [["", "bob", "", "0", "0", "0", "0"]])
                    plant(swap, target)
                    self.assertEqual(proc.wait(10), 1)  # the next poll sees it
                    self.assertEqual(proc.stderr.read().decode(),
                                     f"kalvor-report: {swap} {sentence}\n")
                    # What was written stays; nothing of the link's file is in it.
                    self.assertEqual(standings_csv_rows(out / "standings.csv"),
                                     [["", "bob", "", "0", "0", "0", "0"]])
                    if before is not None:
                        self.assert_untouched(target, before)
                finally:
                    proc.kill()
                    proc.wait()
                    proc.stdout.close()
                    proc.stderr.close()

    def test_outputs_replace_links_at_their_names(self):
        swap = self.swap(self.GAME, "game.swp")
        out = self.dir / "csv"
        out.mkdir()
        victims = {name: self.victim(self.dir, name) for name in ("one", "two", "three")}
        (out / "standings.csv").symlink_to(victims["one"][0])
        os.link(victims["two"][0], out / "deals.csv")
        never = self.dir / "never.html"
        cases = [(["--csv", out, "--force"], [out / "standings.csv", out / "deals.csv"])]
        for page, target in ((self.dir / "page.html", victims["three"][0]),
                             (self.dir / "dangling.html", never)):
            page.symlink_to(target)
            cases.append((["--html", page], [page]))
        for args, written in cases:
            with self.subTest(args[0]):
                result = run(*args, swap)
                if result.returncode != 0 and b"matplotlib" in result.stderr:
                    self.skipTest(result.stderr.decode().strip())
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                for path in written:
                    st = path.lstat()
                    self.assertTrue(os.path.isfile(path) and not path.is_symlink(), path)
                    self.assertEqual(st.st_nlink, 1, path)
        self.assertEqual(standings_csv_rows(out / "standings.csv"),
                         [["1", "ann", "100", "0", "0", "0", "0"]])
        for path, before in victims.values():
            self.assert_untouched(path, before)
        self.assertFalse(never.exists())


class Reading(Scratch):
    """The report's reader and the game's (kalvor-swap dump) read every file alike, whatever
    the blocks it reads in, holes and records at their longest included; a gap of any size
    costs the reader neither its memory nor the records behind it."""

    LIMIT = 65536  # the longest record, from its 0x01 to its 0x05

    @staticmethod
    def long_record(length, end=END_BODY):
        """A record of length bytes from its 0x01 to its last byte, end."""
        head = cut(SERVER, b"ann", STANDING + b"00100")
        return head + b"7" * (length - len(head) - len(end)) + end

    def read(self, path, block, place=0, end=None):
        records = report_module("records")
        fd = os.open(path, os.O_RDONLY)
        try:
            reading = records.read_records(fd, place, end, block)
            got = []
            while True:
                try:
                    got.append(tuple(next(reading)))
                except StopIteration as done:
                    return got, done.value
        finally:
            os.close(fd)

    def games_reader(self, path):
        """What the game's reader takes, each field up to its first zero byte, as it takes it."""
        return [(o, *(f.split(b"\0")[0] for f in fields))
                for o, *fields in dump(BIN, path)]

    def random_file(self, rnd, path):
        pieces = [PROBE, let_in(b"ann"), standing(b"ann", 5),
                  server(b"ann\0x", STANDING + b"\0001"),
                  rec(b"longer-name-12", ALL, CHAT + b"chat " * 40),
                  *(bytes([b]) for b in FRAMING), START + AFTER_START,
                  START + AFTER_START + b"S" + END_SENDER,
                  START + AFTER_START + b"S" + END_SENDER + b"R" + END_RECIPIENT,
                  self.long_record(self.LIMIT - 1), self.long_record(self.LIMIT),
                  self.long_record(self.LIMIT + 1), self.long_record(self.LIMIT, b"7"),
                  self.long_record(3 * self.LIMIT, b"7")]
        with open(path, "wb") as f:
            for _ in range(rnd.randrange(1, 30)):
                r = rnd.random()
                if r < 0.7:
                    f.write(rnd.choice(pieces))
                elif r < 0.9:
                    f.write(bytes(rnd.randrange(7) for _ in range(rnd.randrange(1, 9))))
                else:  # a hole: sparse where it spans a block of the file system
                    f.seek(rnd.choice((100, 5000, self.LIMIT, 300_000)), os.SEEK_CUR)
            f.truncate()

    def test_alike_in_any_blocks(self):
        rnd = random.Random(16)
        path = self.dir / FILE_NAME
        for n in range(60):
            self.random_file(rnd, path)
            want = self.games_reader(path)
            size = path.stat().st_size
            for block in (4096, self.LIMIT + 7, 1 << 20):
                with self.subTest(n=n, block=block):
                    got, place = self.read(path, block)
                    self.assertEqual(got, want)
                    self.assertLessEqual(place, size)
                    # Read in two steps, the records are the same ones.
                    split = rnd.randrange(size + 1)
                    first, middle = self.read(path, block, 0, split)
                    rest, end = self.read(path, block, middle)
                    self.assertEqual((first + rest, end), (got, place))

    def test_where_a_later_read_goes_on(self):
        # A record cut by the end of the file waits at its 0x01 while it could still end; at
        # its longest it is broken off and reading goes on behind it.
        lead = PROBE + let_in(b"ann")
        for what, tail, place in (
                ("a 0x01 alone", START, len(lead)),
                ("a stray 0x01", START + b"x", len(lead) + 2),
                ("a record begun", self.long_record(60, b"7"), len(lead)),
                ("one byte short of the longest", self.long_record(self.LIMIT - 1, b"7"),
                 len(lead)),
                ("the longest without its 0x05", self.long_record(self.LIMIT, b"7"),
                 len(lead) + self.LIMIT)):
            with self.subTest(what):
                path = self.swap(lead + tail)
                for block in (7, 4096, 1 << 20):
                    got, at = self.read(path, block)
                    self.assertEqual((len(got), at), (2, place), block)

    def test_holes(self):
        # Zero bytes frame nothing: a hole between records is passed over; inside a record it
        # is part of a field (kept up to its first zero), unless it takes the record past its
        # longest, which breaks the record off.
        head = cut(SERVER, b"ann", STANDING + b"00")
        one, two = let_in(b"ann"), standing(b"bob", 7)
        welcome, seven = ks.login_accepted(59), ks.standing(7, 9999, 0, 1)
        for what, parts, want in (
                ("at the start", [1 << 20, one], [welcome]),
                ("between records", [one, 1 << 20, two], [welcome, seven]),
                ("inside a record, within its longest", [one, head, 16384, b"7" + END_BODY, two],
                 [welcome, STANDING + b"00", seven]),
                ("inside a record, past its longest", [one, head, 1 << 17, b"7" + END_BODY, two],
                 [welcome, seven]),
                ("at the end, behind a record begun", [one, head, 1 << 20], [welcome])):
            with self.subTest(what):
                path = self.dir / FILE_NAME
                with open(path, "wb") as f:
                    for p in parts:
                        if isinstance(p, int):
                            f.seek(p, os.SEEK_CUR)
                        else:
                            f.write(p)
                    f.truncate()
                size = path.stat().st_size
                self.assertEqual([r[3] for r in self.games_reader(path)], want)
                for block in (4096, 1 << 20):
                    got, place = self.read(path, block)
                    self.assertEqual((got, place), (self.games_reader(path), size), block)

    def test_a_large_gap(self):
        # A record begun, then 4 GiB of hole (no disk): read with all of it in memory this
        # took gigabytes. What comes behind the hole is read, the record begun is not.
        path = self.swap(PROBE + deal(G, 0) + let_in(b"ann") + standing(b"ann", 100)
                         + cut(SERVER, b"ann", STANDING + b"09"))
        with open(path, "r+b") as f:
            f.truncate(path.stat().st_size + (4 << 30))
        bound_kb = 256 * 1024  # a block and a record: a few MB beside Python's own
        out = self.dir / "csv"

        def grow(proc):
            wait_rows(self, out / "standings.csv", [["1", "ann", "100", "0", "0", "0", "0"]], 60)
            with open(path, "ab") as f:
                f.write(let_in(b"bob") + standing(b"bob", 200) + right(b"ann", 50, 1) + over())
            wait_rows(self, out / "standings.csv", [["1", "bob", "200", "0", "0", "0", "0"],
                                                    ["2", "ann", "150", "1", "0", "1", "0"]], 60)
            proc.send_signal(signal.SIGTERM)
        code, _, err, peak = measured(["--follow", "--csv", out, path], during=grow)
        self.assertEqual((code, err), (0, b""))
        self.assertLess(peak, bound_kb)
        for args in (["--csv", out, "--force"], ["--list"]):
            with self.subTest(args[0]):
                code, stdout, err, peak = measured([*args, path])
                self.assertEqual((code, err), (0, b""))
                self.assertLess(peak, bound_kb)
        self.assertEqual(standings_csv_rows(out / "standings.csv"),
                         [["1", "bob", "200", "0", "0", "0", "0"],
                          ["2", "ann", "150", "1", "0", "1", "0"]])
        self.assertEqual(stdout.decode().splitlines()[1].split(), ["1", "-", "1", "2", "1", "2",
                                                                   "3", "4", "1", "2", "3", "4"])


class TwoReadings(Scratch):
    """The report reads a file twice: the server's records alone to split it into games, then
    the wanted game's bytes. Its games and their tallies are those of one reading of every
    record, whatever the file holds: many games, second servers that gave up, a game whose
    start is not in the file, damaged and cut records, names like the server's."""

    def one_reading(self, path, want):
        splitter = self.one_reading_running(path, want)
        splitter.finish()
        return splitter

    def tables(self, picked):
        csv_files = report_module("csv_files")
        if picked is None:
            return None
        return (picked[0], *(getattr(csv_files, t)(picked[1])
                             for t in ("standings_csv", "deals_csv", "students_csv")),
                picked[1].chat)

    @staticmethod
    def pieces():
        return [PROBE, PROBE, ANSWER, deal(G, 0), deal(G, 2), deal((5, 5, 5, 5), 1),
                let_in(b"ann"), let_in(b"bob"), standing(b"ann", 100), standing(b"bob", 50),
                right(b"ann", 50, 1), right(b"bob", 40, 2, 9), wrong(b"ann", VALUE),
                roll_call(b"ann"), roll_call(b"bob"), answer(b"ann", b"4*3*2*1"),
                answer(b"bob"), over(), rec(b"ann", ALL, ks.chat(b"hi")),
                rec(SERVER + b"\0x", ALL, ks.deal(G, 0, seconds=63)),
                rec(STARTING_SERVER + b"\0", SERVER, ks.only(ks.PROBE)),
                rec(b"SERVERS", ALL, DEAL + b"5555" b"10"),
                server(ALL + b"\0", DEAL + b"1111" b"10"),
                server(STARTING_SERVER, ks.only(SERVER_RUNNING) + b"\0"),
                START, cut(SERVER, ALL, DEAL + b"12"), END_BODY, END_SENDER + END_RECIPIENT,
                # the byte pair the search looks for, where no record has its body
                rec(b"a" + END_RECIPIENT + DEAL, ALL, CHAT),
                server(b"ann", STANDING + END_RECIPIENT + LOGIN_ACCEPTED + END_RECIPIENT + DEAL),
                END_RECIPIENT + DEAL + END_RECIPIENT + LOGIN_ACCEPTED,
                rec(SERVER + END_RECIPIENT + b"x", b"ann", ks.login_accepted(59)),
                server(ALL, CHAT + END_RECIPIENT + DEAL + b"1234")]

    def test_alike(self):
        reading = report_module("reading")
        rnd = random.Random(20)
        pieces = self.pieces()
        for n in range(80):
            data = b"".join(rnd.choice(pieces) for _ in range(rnd.randrange(1, 80)))
            path = self.swap(data)
            for want in (-1, -2, 1, 2, 3):
                with self.subTest(n=n, want=want):
                    one = self.one_reading(path, want)
                    two = reading.read_games(str(path), want)
                    self.assertEqual(two.games(), one.games())
                    self.assertEqual(self.tables(two.pick()), self.tables(one.pick()))

    def test_following_a_long_file(self):
        # --follow's first read of a long file sums the games up as the report does and reads
        # record by record from the first game it may come to show; then it goes on as usual.
        follow = report_module("follow")
        rnd = random.Random(21)
        pieces = self.pieces()
        saved = follow.SKIP_AHEAD_BYTES
        follow.SKIP_AHEAD_BYTES = 0  # every file is long
        try:
            for n in range(60):
                first = b"".join(rnd.choice(pieces) for _ in range(rnd.randrange(1, 80)))
                more = b"".join(rnd.choice(pieces) for _ in range(rnd.randrange(0, 30)))
                for want in (-1, -2, 1, 3):
                    with self.subTest(n=n, want=want):
                        path = self.swap(first)
                        follower = follow.Follower(str(path), want)
                        for data in (first, first + more):
                            path.write_bytes(data)
                            self.assertTrue(follower.poll())
                            one_running = self.one_reading_running(path, want)
                            shown = follower.shown()
                            self.assertEqual(follower.splitter.games(), one_running.games())
                            self.assertEqual(self.tables(shown and shown[:2]),
                                             self.tables(one_running.pick()))
        finally:
            follow.SKIP_AHEAD_BYTES = saved

    def one_reading_running(self, path, want):
        """One reading of every record, the file's last game still running (no finish)."""
        games = report_module("games")
        records = report_module("records")
        splitter = games.GameSplitter(want)
        fd = os.open(path, os.O_RDONLY)
        try:
            for r in records.read_records(fd, 0):
                splitter.feed(r)
        finally:
            os.close(fd)
        return splitter


class Legend(Scratch):
    """The chart of scores names every leading player in its legend exactly as the standings
    table does, also a name that matplotlib would take for one to leave out ("_hidden")."""

    def test_every_name_as_in_the_table(self):
        names = [b"_hidden", b"_", b"__x__", b"", b"ann"]
        data = PROBE + b"".join(let_in(n) for n in names) + deal(G, len(names))
        data += b"".join(standing(n, 100 + 10 * k) for k, n in enumerate(names)) + over()
        swap = self.swap(data)
        python = (BIN / "kalvor-report").read_bytes().split(b"\n", 1)[0][2:].decode().strip()
        probe = f"""
import json, sys
try:
    from kalvor_report import charts, page
except ImportError as e:
    print(json.dumps({{"skip": str(e)}}))
    sys.exit()
from kalvor_report.reading import pick_game, read_games
from kalvor_report.standings import standings
figures = []
charts._svg = lambda fig: figures.append(fig) or ""
number, tally, games = pick_game(read_games({str(swap)!r}, -1), "x")
page.render(tally, number, games, "x")
legend = figures[0].axes[0].get_legend()
print(json.dumps({{"table": [s.name for s in standings(tally)],
                   "legend": [t.get_text() for t in legend.get_texts()],
                   "lines": len(figures[0].axes[0].get_lines())}}))
"""
        # The package as kalvor-report packs it, not the source tree's.
        result = subprocess.run([python, "-c", probe], capture_output=True, text=True,
                                env=dict(os.environ, PYTHONPATH=str(BIN / "kalvor-report")),
                                timeout=120)
        self.assertEqual(result.returncode, 0, result.stderr)
        got = json.loads(result.stdout)
        if "skip" in got:
            self.skipTest(got["skip"])
        self.assertEqual(got["table"], ["ann", "", "__x__", "_", "_hidden"])
        self.assertEqual(got["legend"], got["table"])
        self.assertEqual(got["lines"], len(names))


class CommandLine(Scratch):
    def test_help_version_and_unknown_options(self):
        result = run("--help")
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        self.assertIn(b"--follow", result.stdout)
        result = run("--version")
        self.assertEqual(result.returncode, 0)
        self.assertRegex(result.stdout.decode(), r"^kalvor-report \d+\.\d+\.\d+\n$")
        for args in (["--bogus"], ["--game"], ["--game", "0"], ["--game", "x"], ["a", "b"],
                     ["--follow"], ["--merge", "ann"], ["--merge", "=ann"], ["--merge", "a=a"],
                     ["--merge", "ALL=ann"], ["--merge", "ann=server"],
                     ["--merge", "abcdefghijk=ann"], ["--merge", "a=b", "--merge", "b=a"],
                     ["--merge", "a=c", "--merge", "b=c"], ["--merge", "ann=€"],
                     ["--list", "--board", "b.html"]):
            with self.subTest(args):
                result = run(*args)
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertEqual(result.stdout, b"")
                self.assertEqual(result.stderr.count(b"\n"), 1, result.stderr)

    def test_bad_input_is_one_sentence(self):
        unreadable = self.swap(PROBE, "locked.swp")
        unreadable.chmod(0)
        cases = [
            ([self.dir / "missing.swp"], "no such file"),
            ([self.dir], "is a directory"),
            ([self.swap(b"", "empty.swp")], "holds no game"),
            ([self.swap(rec(b"ann", ALL, ks.chat(b"hi")) + b"junk" + START, "chat.swp")],
             "holds no game"),
            ([self.swap(PROBE + PROBE, "two.swp"), "--game", "3"], "there is no game 3"),
            ([self.swap(PROBE, "one.swp"), "--game", "-2"], "there is no game -2"),
            ([self.dir / "one.swp", "--csv", "/proc/none"], "cannot write the CSV files"),
        ]
        if os.geteuid() != 0:  # root reads whatever it likes
            cases.append(([unreadable], "permission denied"))
        for args, sentence in cases:
            with self.subTest(args):
                result = run(*args)
                self.assertEqual(result.returncode, 1, result.stderr)
                err = result.stderr.decode()
                self.assertIn(sentence, err)
                self.assertEqual(err.count("\n"), 1, err)
                self.assertTrue(err.startswith("kalvor-report: "), err)

    def test_the_game_directory(self):
        game = self.dir / "room"
        game.mkdir()
        (game / "kalvor.swp").write_bytes(PROBE + let_in(b"ann"))
        env = dict(os.environ, KALVOR_DIR=str(game))
        for args, cwd, environ in (([], game, None), ([], self.dir, env),
                                   (["--dir", game], self.dir, None)):
            with self.subTest(args=args, cwd=cwd, env=environ is not None):
                result = run(*args, cwd=cwd, env=environ)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertIn(b"ann", result.stdout)
        result = run(cwd=self.dir)
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"kalvor.swp", result.stderr)


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] != "--bin":
        sys.exit("usage: report_cases.py --bin DIR")
    BIN = Path(sys.argv[2]).resolve()
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=1)
