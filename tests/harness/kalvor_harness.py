# SPDX-License-Identifier: GPL-2.0-or-later
"""What the end-to-end tests and the benchmarks share beside kalvor_swap (the swap file as the
programs read and write it): the records as written (records), waiting with a timeout, the real
programs in a private tmux (Terminal) and on a private X display (Display), /proc sampling of a
running program (Watched), a swap file followed as it grows (Follower), a player played through
the swap file (ScriptedPlayer), and the one way a test script runs its scenarios and tells how
each ended (Scenarios, run). CTest puts tests/harness and kalvor_swap on PYTHONPATH."""

import argparse
import os
import re
import select
import shlex
import shutil
import subprocess
import sys
import threading
import time
import traceback
from pathlib import Path

import kalvor_swap
from kalvor_swap import (ALL, CHAT, DEAL, FILE_NAME, LOGIN, LOGIN_ACCEPTED, LOST_LINE,
                         NAME_TAKEN, ROLL_CALL, SERVER, SERVER_FULL, answer, kind, only, parse,
                         record_end, send)
from kalvor_swap import read_file as read_bytes  # any file's bytes, b"" when it is missing

SWAP = FILE_NAME
HZ = os.sysconf("SC_CLK_TCK")
# The server's screen: its question at start, and its title bar once it deals.
QUESTION = "Can a group of numbers be NoAnswer(Y/N)"
TITLE = "* KALVOR SERVER *"


SKIP_EXIT = 77  # the exit code of a skipped test: CTest's SKIP_RETURN_CODE


class Failure(Exception):
    """The program did something wrong: the test fails (exit code 1)."""


class Skip(Exception):
    """This machine cannot run the test (a tool, a device or a right missing): it skips."""


# ---- Scenarios

class Scenario:
    def __init__(self, name, run, test, timeout, needs, env, by_hand):
        self.name, self.run, self.test, self.timeout = name, run, test, timeout
        self.needs, self.env, self.by_hand = needs, env, by_hand


class Scenarios(dict):
    """A test script's scenarios by name: the one list of them. Each is a CTest test of its own
    (the script's --list tells CTest the test's name, timeout, the targets it needs and its
    environment), except those run only by hand."""

    def add(self, name, test=None, timeout=300, needs=(), env=(), by_hand=False):
        """A decorator: the function is scenario `name`, the test `test` (default: `name`)."""
        def register(fn):
            self[name] = Scenario(name, fn, test or name, timeout, tuple(needs), tuple(env),
                                  by_hand)
            return fn
        return register

    def listing(self):
        """One line a test, its fields split by tabs: the test's name (without its directory's
        prefix), the scenario, the timeout in seconds, the targets it needs (a comma between
        two, "-" for none), and what it adds to the environment, one field a variable."""
        return "".join("\t".join([s.test, s.name, str(s.timeout), ",".join(s.needs) or "-",
                                  *s.env]) + "\n"
                       for s in self.values() if not s.by_hand)


def run(scenarios, call, options=None, finish=None, argv=None):
    """The one way a test script runs: `SCRIPT [OPTIONS] SCENARIO [MORE...]`, or `--list`.
    options(parser) adds the script's own options; call(scenario, args) runs the scenario's
    function. A scenario passes (exit 0), fails on a Failure or any other exception (exit 1)
    or skips on a Skip (SKIP_EXIT); finish(outcome), with outcome "passed", "failed" or
    "skipped", tidies up and returns what to print after the verdict. Exits with the code."""
    argv = sys.argv[1:] if argv is None else argv
    if argv == ["--list"]:  # without the options a run needs
        sys.stdout.write(scenarios.listing())
        sys.exit(0)
    parser = argparse.ArgumentParser(description=sys.modules["__main__"].__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter,
                                     epilog="--list alone: the tests, for CTest")
    if options:
        options(parser)
    parser.add_argument("scenario", choices=list(scenarios))
    parser.add_argument("more", nargs="*", help="what a scenario run by hand takes")
    args = parser.parse_args(argv)
    scenario = scenarios[args.scenario]
    if args.more and not scenario.by_hand:
        parser.error(f"{scenario.name} takes no more arguments")
    try:
        call(scenario.run, args)
        outcome, code = "passed", 0
        print(f"passed: {scenario.name}")
    except Skip as e:
        outcome, code = "skipped", SKIP_EXIT
        print(f"SKIP: {scenario.name}: {e}")
    except Failure as e:
        outcome, code = "failed", 1
        print(f"FAIL: {scenario.name}: {e}")
    except Exception:
        traceback.print_exc(file=sys.stdout)
        outcome, code = "failed", 1
        print(f"FAIL: {scenario.name}: the test itself broke")
    if finish:
        told = finish(outcome)
        if told:
            print(told)
    sys.stdout.flush()
    sys.exit(code)


def bin_option(parser):
    parser.add_argument("--bin", required=True, type=lambda p: Path(p).resolve(),
                        help="the directory of the built programs")


def run_with_bin(scenarios, finish=None):
    """SCRIPT --bin DIR SCENARIO [MORE...]: the scenario's function called with the directory of
    the built programs (and MORE)."""
    run(scenarios, lambda scenario, args: scenario(args.bin, *args.more), bin_option, finish)


def wait_for(what, probe, timeout=20.0, detail=lambda: "", interval=0.05):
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


def need_tools(*names):
    missing = [n for n in names if shutil.which(n) is None]
    if missing:
        raise Skip(f"{', '.join(missing)} not installed (tools/install-deps.sh installs it)")


# ---- The swap file, through kalvor_swap (tools/report)

def records(data, start=0):
    """Every complete record from `start` on, its fields whole (as written, not cut as a reader
    keeps them), as (offset, sender, recipient, body)."""
    return kalvor_swap.records(data, start, whole=True)


# ---- Programs

class Terminal:
    """A private tmux server; each window runs one program in a directory. When the program ends,
    its exit code and the terminal's settings (stty -a) land in files beside the window, and the
    window stays open. The first window sets the size of all."""

    def __init__(self, workdir, size=(80, 25), session="k", tmux="tmux", term="xterm-256color"):
        self.dir = Path(workdir)
        self.socket = str(self.dir / "tmux.socket")
        self.size = size
        self.session = session
        self.tmux = tmux
        self.term = term  # TERM in the windows; None leaves tmux's own
        self.started = False

    def target(self, name):
        return f"{self.session}:{name}"

    def run(self, *args):
        result = subprocess.run([self.tmux, "-S", self.socket, "-f", "/dev/null", *args],
                                capture_output=True, text=True, errors="replace", timeout=10)
        if result.returncode != 0:
            raise Failure(f"tmux {' '.join(args)}: {result.stderr.strip()}")
        return result.stdout

    def start_server(self, name, argv, game_dir, answer="n", timeout=15):
        """The server started in window `name`, its start-up question answered with `answer`;
        returns once it shows its title."""
        self.start(name, argv, game_dir)
        self.wait_text(name, QUESTION)
        self.keys(name, answer)
        self.wait_text(name, TITLE, timeout=timeout)

    def start(self, name, argv, cwd, stdout_file=False, env="", size=None):
        """Runs argv (a program, or a list, which may start with a command such as taskset that
        execs the program) in window `name`, with `env` as VAR=value words; with
        stdout_file, the program's standard output goes to a file beside the window instead of
        the terminal (for its last words)."""
        for suffix in (".exit", ".stty", ".out"):
            (self.dir / (name + suffix)).unlink(missing_ok=True)
        argv = [argv] if isinstance(argv, (str, Path)) else argv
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
        terminal = f"TERM={self.term} " if self.term else ""
        shell = (f"exec env {terminal}LANG=C.UTF-8 LC_ALL=C.UTF-8 {env} "
                 + shlex.quote(str(script)))
        if not self.started:
            width, height = size or self.size
            self.run("new-session", "-d", "-s", self.session, "-n", name, "-x", str(width),
                     "-y", str(height), shell)
            self.started = True
        else:
            self.run("new-window", "-d", "-t", self.session, "-n", name, shell)

    def screen(self, name, colours=False):
        return self.run("capture-pane", "-p", "-t", self.target(name),
                        *(["-e"] if colours else []))

    def keys(self, name, *keys):
        self.run("send-keys", "-t", self.target(name), *keys)

    def keys_hex(self, name, hex_bytes):
        """The bytes as they are, as one keystroke."""
        self.run("send-keys", "-t", self.target(name), "-H", *hex_bytes.split())

    def tty(self, name):
        return self.run("display-message", "-p", "-t", self.target(name), "#{pane_tty}").strip()

    def wait_text(self, name, text, timeout=15):
        """Waits for the text in the window; returns the screen that shows it."""
        def probe():
            screen = self.screen(name)
            return screen if text in screen else None
        return wait_for(f"{text!r} in the terminal {name}", probe, timeout,
                        lambda: self.screen(name))

    def program_pid(self, name):
        """The pid of the program that the window's shell runs."""
        shell = int(self.run("display-message", "-p", "-t", self.target(name), "#{pane_pid}"))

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

    def exit_status(self, name, timeout=15):
        """How the program ended: (exit code, None), or (None, signal) when a signal ended it,
        which the window's shell tells as an exit code of 128 + the signal."""
        code = self.exit_code(name, timeout)
        return (None, code - 128) if code > 128 else (code, None)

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
            subprocess.run([self.tmux, "-S", self.socket, "kill-server"], capture_output=True)
            self.started = False


class Display:
    """Xvfb on a free display number (Xvfb picks it itself); `prefix` is a command that runs it,
    such as ["taskset", "-c", "0,1"]."""

    def __init__(self, width=1280, height=1024, prefix=()):
        need_tools("Xvfb")
        read_end, write_end = os.pipe()
        self.process = subprocess.Popen(
            [*prefix, "Xvfb", "-displayfd", str(write_end), "-screen", "0",
             f"{width}x{height}x24", "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n"):
            left = deadline - time.monotonic()
            if left <= 0 or not select.select([read_end], [], [], left)[0]:
                self.close()
                raise Failure("Xvfb did not start")
            chunk = os.read(read_end, 16)
            if not chunk:
                self.close()
                raise Failure("Xvfb ended at start")
            number += chunk
        os.close(read_end)
        self.name = ":" + number.decode().strip()

    def env(self):
        env = dict(os.environ, DISPLAY=self.name, SDL_AUDIODRIVER="dummy")
        env.pop("WAYLAND_DISPLAY", None)
        return env

    def xdotool(self, *args):
        """xdotool on this display; what it printed."""
        return subprocess.run(["xdotool", *args], env=self.env(), capture_output=True,
                              text=True, timeout=20).stdout

    def ppm(self, window):
        """The window's pixels as ImageMagick reads them back (PPM)."""
        result = subprocess.run(["import", "-window", window, "-depth", "8", "ppm:-"],
                                env=self.env(), capture_output=True, timeout=20)
        if result.returncode != 0:
            raise Failure("import could not take a screenshot: " + result.stderr.decode())
        return result.stdout

    def focused(self, title="^Kalvor$"):
        """The shown window called `title` once it has the keyboard's focus, else None having
        asked for it. Only a mapped window takes the focus: one found before it is shown refuses
        it (BadMatch), and a window manager that reparents it just then may drop it again; so
        the focus is asked for anew at each look rather than waited for (xdotool's --sync can
        wait out the whole timeout)."""
        found = self.xdotool("search", "--onlyvisible", "--name", title).split()
        if not found:
            return None
        if self.xdotool("getwindowfocus").strip() == found[0]:
            return found[0]
        self.xdotool("windowfocus", found[0])
        return None

    def focus(self, title="^Kalvor$", timeout=20):
        """Waits until the window called `title` has the keyboard's focus; its id."""
        return wait_for(f"the window {title} to take the focus", lambda: self.focused(title),
                        timeout, lambda: self.windows_seen(title))

    def windows_seen(self, title="^Kalvor$"):
        """What tells why no window called `title` took the focus."""
        return (f"  named so: {self.xdotool('search', '--name', title).split()}, "
                f"shown: {self.xdotool('search', '--onlyvisible', '--name', title).split()}, "
                f"the focus: {self.xdotool('getwindowfocus').strip()}, display {self.name}")

    def log_in(self, name, requested, title="^Kalvor$", tries=20):
        """Types `name` and Return into the login dialog of the window called `title` until
        requested() sees the login request; true when it did. Keys typed before the dialog
        clears the keyboard are lost, so each try rubs out the last and types again."""
        for _ in range(tries):
            self.focus(title)
            self.xdotool("type", "--delay", "40", name)
            self.xdotool("key", "Return")
            deadline = time.monotonic() + 2
            while time.monotonic() < deadline and not requested():
                time.sleep(0.1)
            if requested():
                return True
            self.xdotool("key", *["BackSpace"] * 10)
        return False

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


def _stat_fields(pid):
    """/proc/PID/stat's fields after the name, or None."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()
    except (FileNotFoundError, ProcessLookupError):
        return None


def _own_and_ended(fields):
    """utime + stime + cutime + cstime: its own time and that of its children already reaped."""
    return sum(int(x) for x in fields[11:15])


def _children(pid):
    """The processes `pid` started that still stand (zombies too)."""
    found = []
    try:
        for tid in os.listdir("/proc/%d/task" % pid):
            with open("/proc/%d/task/%s/children" % (pid, tid)) as f:
                found += [int(c) for c in f.read().split()]
    except (FileNotFoundError, ProcessLookupError, NotADirectoryError):
        pass
    return found


def _family(pid, depth=4):
    """pid and the processes below it, a few generations deep."""
    found, level = [pid], [pid]
    for _ in range(depth):
        level = [c for p in level for c in _children(p)]
        found += level
    return found


def _cpu_below(pid):
    """The CPU ticks of the standing processes below pid and of those they reaped (the ones pid
    reaped are in its own cutime)."""
    total = 0
    for child in _family(pid)[1:]:
        fields = _stat_fields(child)
        if fields is not None:
            total += _own_and_ended(fields)
    return total


def _task_wakeups(pid):
    total = 0
    try:
        tids = os.listdir("/proc/%d/task" % pid)
    except (FileNotFoundError, ProcessLookupError):
        return 0
    for tid in tids:
        try:
            with open("/proc/%d/task/%s/status" % (pid, tid)) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        total += int(line.split()[1])
                        break
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total


class Watched:
    """A program under watch with every thread and every process it started (the swap file's
    helper): CPU from /proc/PID/stat, wake-ups and peak memory from /proc/PID/status, and
    whether it is still alive."""

    def __init__(self, name, pid):
        self.name, self.pid = name, pid
        self.samples = []  # (monotonic time, cpu ticks, wake-ups)
        self.died_at = None

    def cpu_ticks(self):
        """Its CPU time in clock ticks, its children's (ended ones too) with it; None once it
        has ended."""
        fields = _stat_fields(self.pid)
        if fields is None or fields[0] in ("Z", "X"):
            return None
        return _own_and_ended(fields) + _cpu_below(self.pid)

    def wakeups(self):
        """Voluntary context switches of all its threads and its children's: how often they
        went to sleep."""
        return sum(_task_wakeups(pid) for pid in _family(self.pid))

    def peak_memory_kb(self):
        """Its peak resident memory (VmHWM) so far, in kB."""
        with open("/proc/%d/status" % self.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1])
        raise Failure(f"no VmHWM for {self.name}")

    def sample(self):
        t = time.monotonic()
        c = self.cpu_ticks()
        if c is None:
            if self.died_at is None:
                self.died_at = t
            return
        self.samples.append((t, c, self.wakeups()))

    def span(self, seconds):
        """Samples now and `seconds` later; the two times, for share() and its kin."""
        t0 = time.monotonic()
        self.sample()
        time.sleep(seconds)
        t1 = time.monotonic()
        self.sample()
        return t0, t1

    def _between(self, t0, t1):
        return [x for x in self.samples if t0 - 0.01 <= x[0] <= t1 + 0.01]

    def share(self, t0, t1):
        """CPU seconds and share of one core between the samples nearest t0 and t1."""
        s = self._between(t0, t1)
        if len(s) < 2:
            return 0.0, 0.0
        cpu = (s[-1][1] - s[0][1]) / HZ
        return cpu, cpu / (s[-1][0] - s[0][0])

    def wakeups_per_second(self, t0, t1):
        s = self._between(t0, t1)
        if len(s) < 2:
            return 0.0
        return (s[-1][2] - s[0][2]) / (s[-1][0] - s[0][0])

    def peak(self, t0, t1, window=10.0):
        """Highest share of a core over any `window` seconds between t0 and t1."""
        s = self._between(t0, t1)
        best, j = 0.0, 0
        for i in range(len(s)):
            while s[i][0] - s[j][0] > window:
                j += 1
            if s[i][0] - s[j][0] >= window * 0.8:
                best = max(best, (s[i][1] - s[j][1]) / HZ / (s[i][0] - s[j][0]))
        return best


class Follower(threading.Thread):
    """Follows the swap file as it grows; every complete record gets the moment it was seen."""

    def __init__(self, path):
        super().__init__(daemon=True)
        self.path = path
        self.records = []  # (time, offset, sender, recipient, body)
        self.lock = threading.Lock()
        self.stop = threading.Event()
        self.buf = b""
        self.base = 0

    def run(self):
        while not self.stop.is_set():
            self.poll()
            time.sleep(0.02)
        self.poll()

    def poll(self):
        try:
            with open(self.path, "rb") as f:
                f.seek(self.base + len(self.buf))
                more = f.read()
        except FileNotFoundError:
            return
        if not more:
            return
        t = time.monotonic()
        self.buf += more
        # What is left may be a record still being written: it is read again from its 0x01 on.
        found, go_on = parse(self.buf, self.base, whole=True)
        got = [(t, *rec) for rec in found]
        self.buf = self.buf[go_on - self.base:]
        self.base = go_on
        with self.lock:
            self.records.extend(got)

    def snapshot(self):
        with self.lock:
            return list(self.records)


class ScriptedPlayer:
    """A player played by the test through the swap file, reading as the programs do: forward
    from its own position (the file's length when it starts or logs in), from the beginning of a
    file that became shorter than that position. Scripted step by step (send, expect), or left
    to play at each poll(): it answers every roll call and sends a wrong answer ("1+1" never uses
    the dealt numbers) in every deal, so that no deal waits for it; after "r" it logs in afresh.
    refused() and answer() are where a test's own player differs."""

    def __init__(self, path, name=b"tester"):
        self.path = Path(path)
        self.name = name
        self.place = len(read_bytes(self.path))
        self.logged_in = False
        self.heard = []  # (sender, body) of every record for it or for ALL, in order
        self.refusals = 0
        self.unclaimed = []  # bodies read by expect() that no expect() has taken yet

    def read(self):
        """The records for it or for ALL since the last read, as (sender, body)."""
        data = read_bytes(self.path)
        if self.place > len(data):
            self.place = 0
        got = []
        for offset, sender, recipient, body in records(data, self.place):
            self.place = record_end(offset, sender, recipient, body)
            if recipient in (self.name, ALL):
                got.append((sender, body))
        self.heard.extend(got)
        return got

    def send(self, body, recipient=SERVER):
        send(self.path, self.name, recipient, body)

    def login(self):
        self.place = len(read_bytes(self.path))
        self.logged_in = False
        self.send(only(LOGIN))

    def say(self, body):
        """A chat line to everybody, anything else to the server."""
        self.send(body, ALL if kind(body) == CHAT else SERVER)

    def poll(self):
        for sender, body in self.read():
            if sender != SERVER:
                continue
            if kind(body) == LOGIN_ACCEPTED:
                self.logged_in = True
            elif kind(body) == LOST_LINE:
                self.refused(body)
                self.login()
                return
            elif kind(body) in (NAME_TAKEN, SERVER_FULL):
                self.refusals += 1
                self.refused(body)
            elif kind(body) == DEAL and self.logged_in:
                self.answer(body)

    def refused(self, body):
        """The server refused it (a full table, a name in use) or asked it to log in again."""

    def answer(self, deal):
        self.say(only(ROLL_CALL))
        self.say(answer(b"1+1"))

    def expect(self, wanted, timeout=15):
        """The next record of the kind `wanted` from the server to it; the others read on the
        way wait for later calls. A record from anybody else fails."""
        def probe():
            for sender, body in self.read():
                self.unclaimed.append(body)
                if sender != SERVER:
                    raise Failure(f"{self.name!r} got a record from {sender!r}")
            for i, body in enumerate(self.unclaimed):
                if kind(body) == wanted:
                    del self.unclaimed[i]
                    return body
            return None
        return wait_for(f"{wanted!r} for {self.name!r}", probe, timeout,
                        lambda: f"seen {self.unclaimed}")

    def got(self, wanted, since=0):
        return [b for s, b in self.heard[since:] if s == SERVER and kind(b) == wanted]
