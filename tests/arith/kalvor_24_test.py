#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor-24 from the outside: one deal, the table of every deal, the evaluator on stdin, and
the exit codes and messages for bad arguments."""
import subprocess
import sys

tool = sys.argv[1]
failures = []


def run(args, stdin=""):
    return subprocess.run([tool] + args, input=stdin, capture_output=True, text=True)


def expect(what, got, wanted):
    if got != wanted:
        failures.append(f"{what}: got {got!r}, wanted {wanted!r}")


for deal, text in [("1 2 3 4", "(((1+2)+3)*4)"), ("7 8 8 13", "(8/7)*(8+13)"),
                   ("3 3 8 8", "No Answer")]:
    r = run(deal.split())
    expect(deal, (r.returncode, r.stdout), (0, text + "\n"))

r = run(["--table"])
lines = r.stdout.splitlines()
expect("--table exit code", r.returncode, 0)
expect("--table lines", len(lines), 13 ** 4)
expect("--table first", lines[0], "1 1 1 1 No Answer")
expect("--table 2 3 5 12", "2 3 5 12 (12/(3-(5/2)))" in lines, True)
expect("--table last", lines[-1], "13 13 13 13 No Answer")
expect("--table solvable", sum(not line.endswith("No Answer") for line in lines), 22609)

r = run(["--eval"], "6*(5-1)\n8/(3-8/3)\n\n1/0\n1 + 2\r\n(8/7)*(8+13)")
lines = r.stdout.splitlines()
expect("--eval exit code", r.returncode, 0)
expect("--eval flags", [line.split(" ")[0] for line in lines], ["0", "0", "-1", "0", "-1", "0"])
expect("--eval values", [line.split(" ")[1] for line in lines if not line.startswith("-1 ")],
       ["24", "24.0000057", "inf", "24.0000019"])
expect("--eval empty text", lines[2:3], ["-1 -1"])

for args in [[], ["1", "2", "3"], ["1", "2", "3", "14"], ["0", "2", "3", "4"], ["a", "b", "c", "d"],
             ["--tabel"], ["1", "2", "3", "4", "5"]]:
    r = run(args)
    expect(f"{args} exit code", r.returncode, 2)
    expect(f"{args} stdout", r.stdout, "")
    expect(f"{args} one line on stderr", len(r.stderr.splitlines()), 1)

for f in failures:
    print(f)
sys.exit(1 if failures else 0)
