#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor_swap against the programs' own code: bodies_for_python prints what the encoders, the
readers and the scanner make of a table of values and damaged bytes; this makes the same with the
package and compares byte for byte and value for value. A change on either side fails here. And
the package's append lock is the programs' own: kalvor-swap's Send waits for it.
Usage: python_package_test.py BODIES_FOR_PYTHON KALVOR_SWAP"""

import os
import subprocess
import sys
import tempfile
import time

import kalvor_swap as ks
from kalvor_swap import ticks

# The programs' names for what the package calls otherwise.
KINDS = {"kProbe": ks.PROBE, "kServerRunning": ks.SERVER_RUNNING, "kLogin": ks.LOGIN,
         "kLoginAccepted": ks.LOGIN_ACCEPTED, "kNameTaken": ks.NAME_TAKEN,
         "kServerFull": ks.SERVER_FULL, "kDeal": ks.DEAL, "kRollCall": ks.ROLL_CALL,
         "kStanding": ks.STANDING, "kLostLine": ks.LOST_LINE, "kAnswer": ks.ANSWER,
         "kRight": ks.RIGHT, "kWrong": ks.WRONG, "kPossibleAnswer": ks.POSSIBLE_ANSWER,
         "kChat": ks.CHAT, "kNoAnswerClaim": ks.NO_ANSWER_CLAIM, "kExpression": ks.EXPRESSION,
         "kServer": ks.SERVER, "kAll": ks.ALL, "kStartingServer": ks.STARTING_SERVER}
REASONS = {"kBroken": ks.BROKEN, "kValue": ks.VALUE, "kClaim": ks.CLAIM, "kNumbers": ks.NUMBERS}
TICKS = {"kPerSecond": ticks.PER_SECOND, "kPoll": ticks.POLL, "kAnswering": ticks.ANSWERING,
         "kLoginWait": ticks.LOGIN_WAIT, "kFinishing": ticks.FINISHING,
         "kTalkBlock": ticks.TALK_BLOCK,
         "kTimerCyclesPerSecond": ticks.TIMER_CYCLES_PER_SECOND,
         "kTimerCyclesPerTick": ticks.TIMER_CYCLES_PER_TICK,
         "kDealPauseSeconds": ticks.DEAL_PAUSE_SECONDS, "kDealPause": ticks.DEAL_PAUSE}
FRAMING = {"kLongestRecord": ks.LONGEST_RECORD, "kWrongPoints": ks.WRONG_POINTS,
           "kMostTop": ks.MOST_TOP}


def value(word):
    return bytes.fromhex(word[1:]) if word.startswith("x") else int(word)


def words(values):
    """Values as the program prints them."""
    return [("x" + v.hex()) if isinstance(v, bytes) else str(v) for v in values]


def deal_words(d):
    out = list(d.numbers) + [d.players, len(d.top)]
    for name, score in d.top:
        out += [name, score]
    return words(out + [d.seconds])


def wrong_words(w):
    reason = w.reason if w.reason in ks.REASONS else None
    return [("x" + reason.hex()) if reason else "none"] + words(
        [w.value if reason == ks.VALUE else 0, w.points])


READERS = {
    "login_accepted": lambda b: words([ks.read_login_accepted(b)]),
    "deal": lambda b: deal_words(ks.read_deal(b)),
    "standing": lambda b: words(ks.read_standing(b)),
    "right": lambda b: words(ks.read_right(b)),
    "wrong": lambda b: wrong_words(ks.read_wrong(b)),
    "possible_answer": lambda b: words([int(ks.says_no_answer(b))]),
}


def build(builder, args):
    if builder == "only":
        return ks.only(args[0])
    if builder == "deal":
        numbers, players, topn = args[:4], args[4], args[5]
        top = [(args[6 + 2 * k], args[7 + 2 * k]) for k in range(topn)]
        return ks.deal(numbers, players, top, args[-1])
    return getattr(ks, builder)(*args)


class Check:
    def __init__(self):
        self.failures = []
        self.seen = set()
        self.names = set()

    def same(self, what, got, expected):
        if got != expected:
            self.failures.append(f"{what}:\n  package  {got}\n  programs {expected}")

    def line(self, parts):
        tag = parts[0]
        self.seen.add(tag)
        if tag in ("kind", "reason", "tick", "framing"):
            table = {"kind": KINDS, "reason": REASONS, "tick": TICKS, "framing": FRAMING}[tag]
            name, expected = parts[1], value(parts[2])
            self.names.add(name)
            if name not in table:
                self.failures.append(f"the programs have {tag} {name}, the package has not")
            else:
                self.same(f"{tag} {name}", table[name], expected)
        elif tag == "seconds":
            self.same(f"ticks.seconds({parts[1]})", ticks.seconds(int(parts[1])), int(parts[3]))
        elif tag == "body":
            self.body(parts)
        elif tag == "read":
            reader, body, expected = parts[1][len("read_"):], value(parts[2]), parts[4:]
            self.same(f"{parts[1]}({body!r})", READERS[reader](body), expected)
        elif tag == "digits":
            v, width, field, back = int(parts[1]), int(parts[2]), value(parts[4]), int(parts[6])
            self.same(f"digits({v}, {width})", ks.digits(v, width), field)
            self.same(f"digits {field!r} read back", ks.BodyReader(field, 0).digits(width), back)
        elif tag == "scan":
            self.scan(parts)
        elif tag == "takes":
            statname, recipient = value(parts[1]), value(parts[2])
            self.same(f"takes({statname!r}, {recipient!r})",
                      int(ks.takes(statname, recipient)), int(parts[4]))
        elif tag == "sendable":
            self.sendable(parts)
        else:
            self.failures.append(f"a line the test does not know: {' '.join(parts)[:80]}")

    def body(self, parts):
        builder = parts[1]
        eq = parts.index("=")
        args = [value(w) for w in parts[2:eq]]
        expected = value(parts[eq + 1])
        self.seen.add("body " + builder)
        self.same(f"{builder}{tuple(args)}", build(builder, args), expected)
        if len(parts) > eq + 2:
            self.same(f"{builder} {expected!r} read back", READERS[builder](expected),
                      parts[eq + 3:])

    def sendable(self, parts):
        fields = [value(w) for w in parts[1:4]]
        try:
            got = ks.records(ks.sendable(*fields), whole=True)
            got = ["x" + f.hex() for f in got[0][1:]] if got else ["no record"]
        except ValueError:
            got = ["comma"]
        self.same(f"sendable{tuple(fields)}", got, parts[5:])

    def scan(self, parts):
        name, statname, data = parts[1], value(parts[2]), value(parts[3])
        eq = parts.index("=", 5)
        flat = parts[5:eq]
        expected = [(int(flat[k]), value(flat[k + 1]), value(flat[k + 2]), value(flat[k + 3]))
                    for k in range(0, len(flat), 4)]
        got, place = ks.parse(data)
        if statname:
            got = [r for r in got if ks.takes(statname, r.recipient)]
        what = f"scan {name} ({'list ' + statname.decode('latin-1') if statname else 'all'})"
        self.same(what + ": records", [r[:4] for r in got], expected)
        # Behind the last record for the reader; the end or a record cut short when none.
        self.same(what + ": place", place, int(parts[eq + 1]))


def check_lock(swap_tool, check):
    """A record the programs' Send appends while the package holds the append lock waits behind
    the holder's own record, as it waits for a program that holds it."""
    with tempfile.TemporaryDirectory() as game:
        path = os.path.join(game, ks.FILE_NAME)
        fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o666)
        try:
            if not ks.lock(fd):
                check.failures.append("the package could not take the append lock")
                return
            sender = subprocess.Popen([swap_tool, "send", "Bob", "ALL", "ssecond"], cwd=game)
            time.sleep(0.4)  # within the second a program waits for the lock
            holder = ks.record(b"Holder", ks.ALL, ks.chat(b"first"))
            os.write(fd, holder)
            ks.unlock(fd)
        finally:
            os.close(fd)
        sender.wait(timeout=10)
        check.same("the file after a Send while the package held the lock", ks.read_file(path),
                   holder + ks.record(b"Bob", ks.ALL, ks.chat(b"second")))


def check_openings(check):
    """The package opens a game directory's file as the programs do: a link, a hard link's name
    or a FIFO in the file's place is refused with its sentence, and the file behind is untouched;
    a plain file is appended to."""
    with tempfile.TemporaryDirectory() as game:
        path = os.path.join(game, ks.FILE_NAME)
        own = os.path.join(game, "someones_own_file")

        def a_link():
            os.symlink(own, path)

        def a_dangling_link():
            os.remove(own)
            os.symlink(own, path)

        def a_hard_link():
            os.link(own, path)

        def a_fifo():
            os.mkfifo(path)

        cases = [(a_link, "is a symbolic link; kalvor_swap will not write through it"),
                 (a_dangling_link, "is a symbolic link; kalvor_swap will not write through it"),
                 (a_hard_link, "has 2 hard links; kalvor_swap will not write to a file"),
                 (a_fifo, "is a FIFO, not a swap file")]
        for make, sentence in cases:
            with open(own, "wb") as f:
                f.write(b"the user's own bytes\n")
            make()
            try:
                ks.send(path, b"x", ks.ALL, ks.chat(b"hi"))
                check.failures.append(f"{make.__name__[2:]}: the package wrote through it")
            except ks.SwapFileRefused as e:
                if sentence not in str(e):
                    check.failures.append(f"{make.__name__[2:]}: refused with {e}")
            if os.path.exists(own):
                check.same(f"{make.__name__[2:]}: the file behind it", ks.read_file(own),
                           b"the user's own bytes\n")
            os.remove(path)
        ks.send(path, b"x", ks.ALL, ks.chat(b"hi"))
        check.same("a plain file appended to", ks.read_file(path),
                   ks.record(b"x", ks.ALL, ks.chat(b"hi")))


def main():
    out = subprocess.run([sys.argv[1]], check=True, stdout=subprocess.PIPE).stdout
    check = Check()
    for text in out.decode("ascii").splitlines():
        check.line(text.split(" "))
    # Every kind of line, and every builder, came: a table the program stopped printing fails.
    wanted = {"kind", "reason", "tick", "framing", "seconds", "body", "read", "digits", "scan",
              "takes", "sendable"}
    wanted |= {"body " + b for b in ("only", "login_accepted", "deal", "standing", "right",
                                     "wrong", "no_answer_claim", "answer", "possible_answer",
                                     "chat")}
    for missing in sorted(wanted - check.seen):
        check.failures.append(f"the programs printed no {missing}")
    # Every name the package holds against the programs' came.
    for tag, table in (("kind", KINDS), ("reason", REASONS), ("tick", TICKS),
                       ("framing", FRAMING)):
        for name in sorted(set(table) - check.names):
            check.failures.append(f"the programs printed no {tag} {name}")
    check_lock(sys.argv[2], check)
    check_openings(check)
    if check.failures:
        print("\n".join(check.failures))
        print(f"{len(check.failures)} differences between kalvor_swap and the programs")
        return 1
    print("kalvor_swap builds, reads and scans as the programs do")
    return 0


if __name__ == "__main__":
    sys.exit(main())
