"""What the whole-game tests share: the real server in a private tmux, players without a window
(kalvor-bot), listeners (kalvor-swap follow), a strict reader of the swap file, and waiting with
timeouts. Every scenario ends with a verdict: passed, failed (exit 1) or skipped (exit 77)."""

import os
import re
import shlex
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback
from pathlib import Path

SKIP = 77
SWAP = "kalvor.swp"
QUESTION = "Can a group of numbers be NoAnswer(Y/N)"
TITLE = "* KALVOR SERVER *"
WRONG = b"Swap File Wrong.\x07\n"


class Failure(Exception):
    pass


class Skip(Exception):
    pass


def wait_for(what, probe, timeout, detail=lambda: "", interval=0.1):
    """Polls probe() until it gives something true and returns that; fails after timeout s."""
    deadline = time.monotonic() + timeout
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            extra = detail()
            raise Failure(f"gave up after {timeout:.0f} s waiting for {what}"
                          + (f"\n{extra}" if extra else ""))
        time.sleep(interval)


def run_main(scenarios, argv=None):
    """argv: --bin DIR SCENARIO. Runs one scenario, prints the verdict, exits with its code."""
    argv = sys.argv[1:] if argv is None else argv
    if len(argv) != 3 or argv[0] != "--bin" or argv[2] not in scenarios:
        sys.stderr.write(f"usage: {sys.argv[0]} --bin DIR {{{','.join(scenarios)}}}\n")
        sys.exit(2)
    bindir, name = Path(argv[1]).resolve(), argv[2]
    try:
        scenarios[name](bindir)
    except Skip as e:
        remove_scratch()
        print(f"SKIP: {e}")
        sys.exit(SKIP)
    except Failure as e:
        print(f"FAIL: {name}: {e}")
        if SCRATCH:
            print(f"(kept: {' '.join(map(str, SCRATCH))})")
        sys.exit(1)
    except Exception:
        traceback.print_exc()
        print(f"FAIL: {name}: the test itself broke")
        sys.exit(1)
    remove_scratch()
    print(f"passed: {name}")
    sys.exit(0)


def remove_scratch():
    for path in SCRATCH:
        if not any(os.path.ismount(p) for p, _, _ in os.walk(path)):
            shutil.rmtree(path, ignore_errors=True)


def need_programs(bindir, *names):
    for n in names:
        if not (bindir / n).exists():
            raise Skip(f"{bindir / n} is not built")


def need_tools(*names):
    for n in names:
        if shutil.which(n) is None:
            raise Skip(f"{n} is not installed (tools/install-deps.sh installs it)")


SCRATCH = []  # removed after a passing scenario, kept for a look after a failing one


def scratch(prefix):
    path = Path(tempfile.mkdtemp(prefix=f"kalvor-{prefix}-"))
    SCRATCH.append(path)
    return path


# ---- The swap file

RECORD = re.compile(rb"\x01\x02([^\x01-\x05]*)\x03([^\x01-\x05]*)\x04([^\x01-\x05]*)\x05")


def read_bytes(path):
    try:
        return Path(path).read_bytes()
    except FileNotFoundError:
        return b""


def records(data, start=0):
    """Every complete record from `start` on, as (offset, sender, recipient, body)."""
    return [(m.start(), m.group(1), m.group(2), m.group(3))
            for m in RECORD.finditer(data, start)]


def tiles(data, start=0):
    """True when the bytes from `start` on are complete records and nothing else."""
    at = start
    for m in RECORD.finditer(data, start):
        if m.start() != at:
            return False
        at = m.end()
    return at == len(data)


def send(path, sender, recipient, body):
    """Appends one record with one write, as every program of the game does."""
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o666)
    try:
        os.write(fd, b"\x01\x02" + sender + b"\x03" + recipient + b"\x04" + body + b"\x05")
    finally:
        os.close(fd)


def append_raw(path, data):
    fd = os.open(path, os.O_WRONLY | os.O_APPEND | os.O_CREAT, 0o666)
    try:
        os.write(fd, data)
    finally:
        os.close(fd)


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
                and (kind is None or r[3][:1] == kind)]

    def count(self, **kw):
        return len(self.bodies(**kw))

    def deals(self):
        return self.count(sender=b"SERVER", recipient=b"ALL", kind=b"g")

    def summary(self, last=12):
        recs = self.recs()
        lines = [f"  {o}: {s!r} -> {t!r}: {b!r}" for o, s, t, b in recs[-last:]]
        return f"{len(recs)} records in {self.path}, the last ones:\n" + "\n".join(lines)


# ---- Programs

class Terminal:
    """A private tmux server; each window runs one program in a directory. When the program ends,
    its exit code and the terminal's settings (stty -a) land in files beside the window."""

    def __init__(self, workdir, size=(80, 25)):
        self.dir = Path(workdir)
        self.socket = str(self.dir / "tmux.socket")
        self.size = size
        self.started = False

    def run(self, *args):
        result = subprocess.run(["tmux", "-S", self.socket, "-f", "/dev/null", *args],
                                capture_output=True, text=True, errors="replace", timeout=10)
        if result.returncode != 0:
            raise Failure(f"tmux {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def start(self, name, argv, cwd, stdout_file=False):
        """Runs argv in window `name`; with stdout_file, the program's standard output goes to a
        file beside the window instead of the terminal (for its last words)."""
        for suffix in (".exit", ".stty", ".out"):
            (self.dir / (name + suffix)).unlink(missing_ok=True)
        command = " ".join(shlex.quote(str(a)) for a in argv)
        if stdout_file:
            command += f" > {shlex.quote(str(self.dir / (name + '.out')))}"
        script = self.dir / f"{name}.sh"
        script.write_text(
            "#!/bin/sh\n"
            "trap : INT\n"  # the shell outlives a Ctrl+C that ends the program
            f"cd {shlex.quote(str(cwd))}\n"
            f"{command}\n"
            f"echo $? > {shlex.quote(str(self.dir / (name + '.exit')))}\n"
            f"stty -a > {shlex.quote(str(self.dir / (name + '.stty')))} 2>&1\n"
            "exec sleep 3600\n")
        script.chmod(0o755)
        shell = ("exec env TERM=xterm-256color LANG=C.UTF-8 LC_ALL=C.UTF-8 "
                 + shlex.quote(str(script)))
        if not self.started:
            self.run("new-session", "-d", "-s", "k", "-n", name, "-x", str(self.size[0]),
                     "-y", str(self.size[1]), shell)
            self.started = True
        else:
            self.run("new-window", "-d", "-t", "k", "-n", name, shell)

    def screen(self, name):
        return self.run("capture-pane", "-p", "-t", f"k:{name}")

    def keys(self, name, *keys):
        self.run("send-keys", "-t", f"k:{name}", *keys)

    def wait_text(self, name, text, timeout=15):
        return wait_for(f"{text!r} in the terminal {name}",
                        lambda: text in self.screen(name), timeout, lambda: self.screen(name))

    def program_pid(self, name):
        """The pid of the program that the window's shell runs."""
        shell = int(self.run("display-message", "-p", "-t", f"k:{name}", "#{pane_pid}"))

        def child():
            for entry in os.listdir("/proc"):
                if entry.isdigit():
                    try:
                        stat = Path(f"/proc/{entry}/stat").read_text()
                    except OSError:
                        continue
                    fields = stat.rsplit(")", 1)[1].split()
                    if int(fields[1]) == shell and not stat.split("(", 1)[1].startswith("sleep"):
                        return int(entry)
            return None
        return wait_for(f"the program in the terminal {name}", child, 10)

    def ended(self, name):
        return (self.dir / (name + ".exit")).exists()

    def exit_code(self, name, timeout=15):
        path, stty = self.dir / (name + ".exit"), self.dir / (name + ".stty")
        wait_for(f"the program in the terminal {name} to end", path.exists, timeout,
                 lambda: self.screen(name))
        wait_for("the terminal's settings", lambda: stty.exists() and stty.stat().st_size, 5)
        return int(path.read_text())

    def output(self, name):
        return read_bytes(self.dir / (name + ".out"))

    def check_sane(self, name):
        """After the program ended: line editing, echo, signals and output processing are back."""
        flags = set(re.split(r"[\s;]+", (self.dir / (name + ".stty")).read_text()))
        for flag in ("icanon", "echo", "icrnl", "isig", "opost", "onlcr"):
            if flag not in flags:
                raise Failure(f"the terminal {name} was left with -{flag}")

    def close(self):
        if self.started:
            subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)
            self.started = False


def as_user(argv, user):
    """argv run as another user (uid, gid), or as it is when user is None."""
    if user is None:
        return list(map(str, argv))
    uid, gid = user
    return ["setpriv", f"--reuid={uid}", f"--regid={gid}", "--clear-groups", *map(str, argv)]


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


class ScriptedPlayer:
    """A player played by the test through the swap file: logs in, answers every roll call, and
    sends a wrong answer ("1+1" never uses the dealt numbers) in every deal, so that no deal waits
    for it. It reads as the programs do: forward from its own position, from the beginning of a
    file that became shorter than that position; after "r" it logs in afresh."""

    def __init__(self, path, name=b"tester"):
        self.path = Path(path)
        self.name = name
        self.place = 0
        self.logged_in = False
        self.heard = []  # (sender, body) of every record for it or for ALL, in order
        self.refused = 0

    def login(self):
        self.place = len(read_bytes(self.path))
        self.logged_in = False
        send(self.path, self.name, b"SERVER", b"o")

    def say(self, body):
        send(self.path, self.name, b"SERVER" if body[:1] != b"s" else b"ALL", body)

    def poll(self):
        data = read_bytes(self.path)
        if self.place > len(data):
            self.place = 0
        for offset, sender, recipient, body in records(data, self.place):
            self.place = offset + len(sender) + len(recipient) + len(body) + 5
            if recipient not in (self.name, b"ALL"):
                continue
            self.heard.append((sender, body))
            if sender != b"SERVER":
                continue
            kind = body[:1]
            if kind == b"q":
                self.logged_in = True
            elif kind == b"r":
                self.login()
                return
            elif kind in (b"p", b"y"):
                self.refused += 1
            elif kind == b"g" and self.logged_in:
                self.say(b"e")
                self.say(b"fj1+1")

    def got(self, kind, since=0):
        return [b for s, b in self.heard[since:] if s == b"SERVER" and b[:1] == kind]
