# SPDX-License-Identifier: GPL-2.0-or-later
"""What the whole-game tests share, on top of tests/harness: the real server in a private tmux,
players without a window (kalvor-bot), listeners (kalvor-swap follow), the conversation in a swap
file; run_main runs a script's scenarios with --bin DIR, its scratch directories kept after a
failure."""

import os
import re
import shutil
import signal
import subprocess
import tempfile
from pathlib import Path

import kalvor_harness
import kalvor_swap
from kalvor_harness import QUESTION, TITLE, Failure, Skip, read_bytes, records
from kalvor_swap import ALL, DEAL, SERVER
from other_user import OtherUser, reachable_base

SWAP_FILE_WRONG = b"Swap File Wrong.\x07\n"


def run_main(scenarios):
    """SCRIPT --bin DIR SCENARIO: the scratch directories are kept after a failure."""
    def finish(outcome):
        if outcome != "failed":
            remove_scratch()
        elif SCRATCH:
            return f"(kept: {' '.join(map(str, SCRATCH))})"
        return None
    kalvor_harness.run_with_bin(scenarios, finish)


def remove_scratch():
    for path in SCRATCH:
        if not any(os.path.ismount(p) for p, _, _ in os.walk(path)):
            shutil.rmtree(path, ignore_errors=True)


def need_programs(bindir, *names):
    for n in names:
        if not (bindir / n).exists():
            raise Skip(f"{bindir / n} is not built")


SCRATCH = []  # removed after a passing scenario, kept for a look after a failing one


def scratch(prefix, others=False):
    """A scratch directory; with `others`, where every user may enter."""
    path = Path(tempfile.mkdtemp(prefix=f"kalvor-{prefix}-",
                                 dir=reachable_base() if others else None))
    SCRATCH.append(path)
    return path


def unescape(text):
    """kalvor-swap writes bytes outside 32..126, and the backslash, as \\xHH."""
    out, i, raw = bytearray(), 0, text.encode("latin-1")
    while i < len(raw):
        if raw[i:i + 2] == b"\\x":
            out.append(int(raw[i + 2:i + 4], 16))
            i += 4
        else:
            out.append(raw[i])
            i += 1
    return bytes(out)


def dump(bindir, path):
    """The records of a file as kalvor-swap dump reads them: (offset, sender, recipient, body)."""
    result = subprocess.run([str(bindir / "kalvor-swap"), "dump", str(path)],
                            capture_output=True, text=True, encoding="latin-1", timeout=60)
    if result.returncode != 0:
        raise Failure(f"kalvor-swap dump {path}: exit {result.returncode}: {result.stderr}")
    out = []
    for line in result.stdout.splitlines():
        offset, sender, recipient, body = line.split("\t")
        out.append((int(offset), unescape(sender), unescape(recipient), unescape(body)))
    return out


class Game:
    """The conversation in a swap file, as a test needs to see it."""

    def __init__(self, path, start=0):
        self.path = Path(path)
        self.start = start

    def recs(self):
        return records(read_bytes(self.path), self.start)

    def bodies(self, sender=None, recipient=None, kind=None):
        return [r for r in self.recs()
                if (sender is None or r[1] == sender) and (recipient is None or r[2] == recipient)
                and (kind is None or kalvor_swap.kind(r[3]) == kind)]

    def count(self, **kw):
        return len(self.bodies(**kw))

    def deals(self):
        return self.count(sender=SERVER, recipient=ALL, kind=DEAL)

    def summary(self, last=12):
        recs = self.recs()
        lines = [f"  {o}: {s!r} -> {t!r}: {b!r}" for o, s, t, b in recs[-last:]]
        return f"{len(recs)} records in {self.path}, the last ones:\n" + "\n".join(lines)


# ---- Programs

OTHER_USERS = {}  # (uid, gid): the place that user runs the programs from, one a scenario


def as_user(argv, user):
    """argv run as another user (uid, gid), from copies it can reach, or as it is when user is
    None."""
    if user is None:
        return list(map(str, argv))
    if user not in OTHER_USERS:
        OTHER_USERS[user] = OtherUser(*user)
        SCRATCH.append(OTHER_USERS[user].dir)
    return OTHER_USERS[user].setpriv(argv)


class Server:
    """The real server in a terminal window: started, asked its question, dealing."""

    def __init__(self, term, bindir, cwd, name="server", user=None):
        self.term, self.name, self.cwd = term, name, Path(cwd)
        term.start(name, as_user([bindir / "server"], user), cwd, stdout_file=False)
        term.wait_text(name, QUESTION)
        self.pid = term.program_pid(name)

    def answer(self, key="n"):
        self.term.keys(self.name, key)

    def wait_dealing(self, timeout=20):
        self.term.wait_text(self.name, TITLE, timeout)

    def alive(self):
        return not self.term.ended(self.name)

    def quit(self, timeout=10):
        """Alt+X, as an operator types it: Escape then x."""
        self.term.keys(self.name, "Escape", "x")
        code = self.term.exit_code(self.name, timeout)
        if code != 0:
            raise Failure(f"Alt+X ended the server with exit code {code}")
        self.term.check_sane(self.name)


def dealing_server(term, bindir, cwd):
    """The server started in `cwd`, its question answered with N, dealing."""
    server = Server(term, bindir, cwd)
    server.answer("n")
    server.wait_dealing(timeout=30)
    return server


class Process:
    """A program without a terminal, its standard output and error in files."""

    def __init__(self, argv, cwd, logdir, name, user=None):
        self.name = name
        self.out_path = Path(logdir) / f"{name}.out"
        self.err_path = Path(logdir) / f"{name}.err"
        with open(self.out_path, "wb") as out, open(self.err_path, "wb") as err:
            self.proc = subprocess.Popen(as_user(argv, user), cwd=cwd, stdout=out, stderr=err,
                                         stdin=subprocess.DEVNULL)

    def alive(self):
        return self.proc.poll() is None

    def out(self):
        return read_bytes(self.out_path)

    def err(self):
        return read_bytes(self.err_path).decode(errors="replace")

    def stop(self, sig=signal.SIGTERM, timeout=10):
        """Asks it to stop; returns its exit code (negative: the signal that ended it)."""
        if self.proc.poll() is None:
            self.proc.send_signal(sig)
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()
                raise Failure(f"{self.name} did not stop within {timeout} s of signal {sig}")
        return self.proc.returncode

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()

    def wait(self, timeout):
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            raise Failure(f"{self.name} did not end within {timeout} s") from None


def bots(bindir, cwd, logdir, count, prefix="bot", chat=True, wrong=0.0, seed=7, user=None,
         name=None):
    argv = [bindir / "kalvor-bot", str(count), "--name", prefix, "--seed", str(seed),
            "--wrong", str(wrong)] + (["--chat"] if chat else [])
    return Process(argv, cwd, logdir, name or f"bots-{prefix}", user)


def follower(bindir, cwd, logdir, names, name="follow"):
    return Process([bindir / "kalvor-swap", "follow", names], cwd, logdir, name)


def followed(proc):
    """What a follower printed: (sender, body) pairs."""
    out = []
    for line in proc.out().decode("latin-1").splitlines():
        sender, _, body = line.partition("\t")
        out.append((unescape(sender), unescape(body)))
    return out


def check_heard(listener, heard):
    """The listener printed exactly the (sender, body) records `heard`, in order."""
    got = followed(listener)
    if got != heard:
        first = next((i for i, (a, b) in enumerate(zip(got, heard)) if a != b),
                     min(len(got), len(heard)))
        raise Failure(f"{listener.name} heard {len(got)} records of {len(heard)}, the first "
                      f"difference at record {first}: {got[first:first + 3]!r} "
                      f"instead of {heard[first:first + 3]!r}")


def bot_lines(proc):
    """kalvor-bot's deal lines: (in, right, wrong, dropped) each."""
    pat = re.compile(r"in (\d+), right (\d+), wrong (\d+), dropped (\d+)")
    return [tuple(map(int, m.groups())) for m in pat.finditer(proc.out().decode(errors="replace"))]


class Cleanup:
    """Runs what a scenario set up backwards, whatever happened."""

    def __init__(self):
        self.steps = []

    def add(self, fn, *args):
        self.steps.append((fn, args))

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        for fn, args in reversed(self.steps):
            try:
                fn(*args)
            except Exception as e:  # cleanup goes on
                print(f"(cleanup: {e})")
        return False
