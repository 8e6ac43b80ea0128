#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor-report for a teacher after a lesson: every game of a file as one lesson (three games,
the server restarted, a second server that gave up between them), CSV cells that no spreadsheet
runs (opened with LibreOffice where it is installed), merges that name nobody, and the page's
words about a stopped deal. Usage: lesson_cases.py --bin DIR"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

import report_cases as rc
from expected import standings_csv_rows
from html_tables import read_tables
from report_cases import (ANSWER, PROBE, answer, deal, let_in, over, right, roll_call, run,
                          standing, wrong)

G = (1, 2, 3, 4)
# Game 1: ann and bob; a second server probes and gives up; game 2: ann and cy; game 3: Lea.
LESSON = (PROBE + deal(G, 0) + let_in(b"ann") + let_in(b"bob") + deal(G, 2) + roll_call(b"ann")
          + answer(b"ann", b"(1+2+3)*4") + right(b"ann", 50, 1) + standing(b"ann", 150)
          + standing(b"bob", 100) + over()
          + PROBE + ANSWER
          + PROBE + deal(G, 0) + let_in(b"ann") + let_in(b"cy") + deal((13, 11, 4, 3), 2)
          + roll_call(b"cy") + answer(b"cy", b"1+1") + wrong(b"cy") + standing(b"cy", 90)
          + standing(b"ann", 100) + over()
          + PROBE + deal(G, 0) + let_in(b"Lea") + deal(G, 1) + standing(b"Lea", 100))

# A name and an answer a spreadsheet would run.
FORMULAS = (PROBE + deal(G, 0) + let_in(b"=9*9") + let_in(b"@bob") + deal(G, 2)
            + roll_call(b"=9*9") + answer(b"=9*9", b'=HYPERLINK("http://x.example/","24")')
            + wrong(b"=9*9") + answer(b"@bob", b"-1+25") + right(b"@bob", 50, 1)
            + standing(b"=9*9", 90) + standing(b"@bob", 150) + over())


class Lesson(rc.Scratch):
    def setUp(self):
        super().setUp()
        # The journal of start times is the test's own.
        self.env = dict(os.environ, XDG_STATE_HOME=str(self.dir / "state"))

    def test_every_game_as_one_lesson(self):
        path = self.swap(LESSON)
        out = self.dir / "lesson"
        result = run(path, "--lesson", "--csv", out, env=self.env)
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        standings = standings_csv_rows(out / "standings.csv")
        self.assertEqual([r[-2] for r in standings], ["1", "1", "2", "2", "3"])
        self.assertEqual([r[:7] for r in standings[:2]],
                         [["1", "ann", "150", "1", "0", "1", "1"],
                          ["2", "bob", "100", "0", "0", "0", "0"]])
        students = (out / "students.csv").read_bytes().split(b"\r\n")
        self.assertEqual(students[0],
                         b"deal,name,sent,verdict,points,seconds_after_first,game,date")
        rows = standings_csv_rows(out / "students.csv")
        self.assertEqual([r[:6] + [r[6]] for r in rows],
                         [["2", "ann", "(1+2+3)*4", "right", "+50", "0", "1"],
                          ["2", "cy", "1+1", "wrong", "-10", "", "2"]])
        # Only the last game's date is known here: the file's last change.
        self.assertEqual([r[7] != "" for r in rows], [False, False])
        self.assertEqual(standings_csv_rows(out / "deals.csv")[-1][-2:][0], "3")
        # A CSV file is never replaced without --force.
        again = run(path, "--lesson", "--csv", out, env=self.env)
        self.assertEqual(again.returncode, 1)
        self.assertIn(b"--force", again.stderr)
        self.assertEqual(run(path, "--lesson", "--csv", out, "--force",
                             env=self.env).returncode, 0)

    def test_one_page_for_the_lesson(self):
        page = self.dir / "lesson.html"
        result = run(self.swap(LESSON), "--lesson", "--html", page, env=self.env)
        if result.returncode != 0 and b"matplotlib" in result.stderr:
            self.skipTest(result.stderr.decode().strip())
        self.assertEqual((result.returncode, result.stderr), (0, b""))
        dom = read_tables(page.read_text())
        self.assertEqual(dom.tables["lesson"][1:],
                         [["Lea", "", "", "100", "0", "0"], ["ann", "150", "100", "", "1", "0"],
                          ["bob", "100", "", "", "0", "0"], ["cy", "", "90", "", "0", "1"]])
        for n in (1, 2, 3):
            self.assertIn(f"game-{n}-standings", dom.tables)
        self.assertEqual(dom.tables["game-2-deal-2-turns"][1][:3], ["cy", "1+1", "wrong"])

    def test_the_games_of_one_day(self):
        path = self.swap(LESSON)
        # Games 1 and 2 seen beginning on one day (as a following report notes them), game 3
        # known only by the file's last change, on the next.
        day = time.mktime((2026, 3, 2, 9, 0, 0, 0, 0, -1))
        st = path.stat()
        starts = (0, LESSON.index(PROBE + deal(G, 0) + let_in(b"ann") + let_in(b"cy")))
        journal = self.dir / "state" / "kalvor-report" / "starts"
        journal.parent.mkdir(parents=True)
        journal.write_text("".join(f"{st.st_dev} {st.st_ino} {offset} {day + 3600 * k:.0f}\n"
                                   for k, offset in enumerate(starts)))
        os.utime(path, (day + 86400, day + 86400))
        for date, games in (("2026-03-02", ["1", "1", "2", "2"]), ("2026-03-03", ["3"])):
            with self.subTest(date):
                out = self.dir / date
                result = run(path, "--lesson", "--date", date, "--csv", out, env=self.env)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                rows = standings_csv_rows(out / "standings.csv")
                self.assertEqual([r[-2:] for r in rows], [[g, date] for g in games])
        cases = [(["--lesson", "--date", "2026-03-04"], 1,
                  "no game of " + str(path) + " was played on 2026-03-04: its games were played "
                  "on 2026-03-02, 2026-03-03"),
                 (["--lesson", "--date", "2026-13-01"], 2, "'2026-13-01' is no day"),
                 (["--date", "2026-03-02"], 2, "it goes with --lesson")]
        for args, code, sentence in cases:
            with self.subTest(args):
                result = run(path, *args, "--csv", self.dir / "none", env=self.env)
                self.assertEqual(result.returncode, code, result.stderr)
                self.assertIn(sentence, result.stderr.decode())
                self.assertFalse((self.dir / "none").exists())

    def test_list_shows_when_a_followed_game_began(self):
        path = self.swap(LESSON[:LESSON.index(PROBE + deal(G, 0) + let_in(b"Lea"))])
        proc = subprocess.Popen([str(rc.BIN / "kalvor-report"), "--follow", "--csv",
                                 str(self.dir / "f"), str(path)], env=self.env,
                                stderr=subprocess.PIPE)
        try:
            rc.wait_rows(self, self.dir / "f" / "standings.csv",
                         [["1", "ann", "100", "0", "0", "0", "0"],
                          ["2", "cy", "90", "0", "1", "0", "1"]])
            with open(path, "ab") as f:
                f.write(PROBE + deal(G, 0) + let_in(b"Lea") + deal(G, 1) + standing(b"Lea", 100))
            rc.wait_rows(self, self.dir / "f" / "standings.csv",
                         [["1", "Lea", "100", "0", "0", "0", "0"]])
        finally:
            proc.terminate()
            proc.wait(10)
        lines = run("--list", path, env=self.env).stdout.decode().splitlines()
        self.assertEqual([line.split()[1] for line in lines[1:]], ["-", "-", lines[3].split()[1]])
        self.assertRegex(lines[3], r"^\s+3\s+\d{4}-\d\d-\d\d \d\d:\d\d\s")


class Merges(rc.Scratch):
    def test_a_merge_of_a_name_nobody_had_exits_2_naming_the_near_ones(self):
        path = self.swap(LESSON)
        cases = [(["--merge", "lea=Lea2"], "nobody called lea played in game 3; the nearest: Lea"),
                 (["--merge", "Lea=Lea2"], "nobody called Lea2 played in game 3; the nearest: Lea"),
                 (["--game", "1", "--merge", "ann=bobb"], "the nearest: bob"),
                 (["--lesson", "--merge", "Ann=cy"], "in the lesson; the nearest: ann"),
                 (["--merge", "zed=Lea"], "nobody called zed played in game 3; nobody's name")]
        for args, sentence in cases:
            with self.subTest(args):
                result = run(path, *args, "--csv", self.dir / "out")
                self.assertEqual(result.returncode, 2, result.stderr)
                self.assertIn(sentence, result.stderr.decode())
                self.assertEqual(result.stderr.count(b"\n"), 1)
                self.assertFalse((self.dir / "out").exists())
        ok = run(path, "--lesson", "--merge", "ann=cy", "--csv", self.dir / "out")
        self.assertEqual(ok.returncode, 0, ok.stderr)


class Cells(rc.Scratch):
    def test_cells_a_spreadsheet_would_run_are_text(self):
        out = self.report_csv(self.swap(FORMULAS))
        self.assertEqual(standings_csv_rows(out / "standings.csv"),
                         [["1", "'@bob", "150", "1", "0", "1", "0"],
                          ["2", "'=9*9", "90", "0", "1", "0", "1"]])
        self.assertEqual(standings_csv_rows(out / "students.csv"),
                         [["2", "'=9*9", "'=HYPERLINK(\"http://x.example/\",\"24\")", "wrong",
                           "-10", ""], ["2", "'@bob", "'-1+25", "right", "+50", "0"]])
        soffice = shutil.which("soffice")
        if soffice is None:
            self.skipTest("LibreOffice is not installed (tools/install-deps.sh --tests)")
        for name in ("standings.csv", "students.csv"):
            with self.subTest(name), tempfile.TemporaryDirectory() as profile:
                shown = self.dir / "shown"
                subprocess.run([soffice, f"-env:UserInstallation=file://{profile}", "--headless",
                                "--convert-to", "html", "--outdir", str(shown), str(out / name)],
                               capture_output=True, timeout=120, check=True)
                html = (shown / name.replace(".csv", ".html")).read_text(errors="replace")
                self.assertIn("=9*9", html)
                self.assertNotIn(">81<", html)
                self.assertNotIn("href", html.lower())


class StoppedDeal(rc.Scratch):
    def test_the_header_and_the_section_say_the_same(self):
        page = self.dir / "p.html"
        path = self.swap(PROBE + deal(G, 0) + let_in(b"ann") + deal(G, 1) + roll_call(b"ann"))
        os.utime(path, (1e9, 1e9))  # long ago: the game has stopped
        result = run(path, "--html", page)
        if result.returncode != 0 and b"matplotlib" in result.stderr:
            self.skipTest(result.stderr.decode().strip())
        dom = read_tables(page.read_text())
        self.assertIn("ended during deal 2", dom.texts["about"])
        self.assertIn("The game ended during this deal.", page.read_text())
        self.assertNotIn("being played", page.read_text())
        self.assertEqual(dom.tables["deals"][2][3:8], ["1", "1", "0", "0", "1"])


if __name__ == "__main__":
    if len(sys.argv) < 3 or sys.argv[1] != "--bin":
        sys.exit("usage: lesson_cases.py --bin DIR")
    rc.BIN = Path(sys.argv[2]).resolve()
    unittest.main(argv=[sys.argv[0], *sys.argv[3:]], verbosity=1)
