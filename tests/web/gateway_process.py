# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor-web run for a test: in a game directory, on a port of its own on the loopback, with
its standard error kept."""

import os
import re
import signal
import subprocess
import tempfile
import time
from contextlib import contextmanager
from pathlib import Path

from kalvor_harness import Failure, Skip, Terminal, need_tools, wait_for


class Gateway:
    def __init__(self, program, game_dir, page_dir=None, extra=(), port=0, state_dir=None):
        """On `port` (0: one of its own, and no resume tokens kept across a restart); state_dir,
        its $XDG_STATE_HOME, where it keeps those of a fixed port."""
        self.game_dir = Path(game_dir)
        self.err_path = self.game_dir / "gateway.err"
        self.out_path = self.game_dir / "gateway.out"
        argv = [str(program), "--dir", str(game_dir), "--listen", f"127.0.0.1:{port}", *extra]
        if page_dir is not None:
            argv += ["--page", str(page_dir)]
        env = dict(os.environ)
        if state_dir is not None:
            Path(state_dir).mkdir(mode=0o700, exist_ok=True)
            env["XDG_STATE_HOME"] = str(state_dir)
        # A gateway started again in the same directory: its words follow the last one's.
        said = self.out_path.stat().st_size if self.out_path.exists() else 0
        self.process = subprocess.Popen(argv, stdin=subprocess.DEVNULL,
                                        stdout=open(self.out_path, "ab"),
                                        stderr=open(self.err_path, "ab"),
                                        env=env)
        found = wait_for("kalvor-web's address", lambda: re.search(
            rb"http://127\.0\.0\.1:(\d+)/", self.out_path.read_bytes()[said:]) or self.ended(),
            timeout=10, detail=self.stderr)
        if self.ended():
            raise Failure(f"kalvor-web ended at once: {self.stderr()}")
        self.port = int(found.group(1))
        self.url = f"http://127.0.0.1:{self.port}/"

    def ended(self):
        return self.process.poll() is not None

    def stderr(self):
        return self.err_path.read_bytes().decode(errors="replace")

    def lines(self):
        return self.stderr().splitlines()

    def wait_line(self, pattern, timeout=5):
        return wait_for(f"kalvor-web's line matching {pattern!r}",
                        lambda: next((line for line in self.lines()
                                      if re.search(pattern, line)), None),
                        timeout=timeout, detail=self.stderr)

    def stop(self, sig=signal.SIGTERM, timeout=5):
        """Ends it with sig; its exit code and how long it took."""
        if self.ended():
            return self.process.returncode, 0.0
        start = time.monotonic()
        self.process.send_signal(sig)
        try:
            code = self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            raise Failure(f"kalvor-web did not end within {timeout} s of signal {sig}")
        return code, time.monotonic() - start


def dummy_page(dir_path):
    """The page's files, as small stand-ins, for tests of the gateway alone."""
    d = Path(dir_path)
    d.mkdir(parents=True, exist_ok=True)
    for name in ("index.html", "page.js", "page.css", "kalvor.js", "kalvor.wasm",
                 "kalvor.png"):
        (d / name).write_bytes(b"<!-- " + name.encode() + b" -->\n")
    return d


def page_dir(bin_dir):
    """The page as the build made it, beside the programs; None where emscripten is missing."""
    d = Path(bin_dir).resolve().parent / "share" / "kalvor" / "web"
    return d if (d / "kalvor.wasm").exists() else None


def need_page(bin_dir):
    """The page's directory; a skip where the page was not built."""
    d = page_dir(bin_dir)
    if d is None:
        raise Skip("the page was not built (emscripten: tools/install-deps.sh --web)")
    return d


def process_exists(pid):
    try:
        os.kill(pid, 0)
        return True
    except ProcessLookupError:
        return False


@contextmanager
def served_game(bin_dir, prefix):
    """The real server in a terminal and a kalvor-web with the page before its game directory:
    (game directory, gateway), the gateway killed and the terminal closed at the end. A skip
    where tmux or the page is missing."""
    need_tools("tmux")
    page_files = need_page(bin_dir)
    with tempfile.TemporaryDirectory(prefix=prefix) as tmp:
        game = Path(tmp) / "game"
        game.mkdir()
        term = Terminal(tmp, session="web")
        gateway = None
        try:
            term.start_server("server", bin_dir / "server", game)
            gateway = Gateway(bin_dir / "kalvor-web", game, page_files)
            yield game, gateway
        finally:
            if gateway is not None:
                gateway.stop(signal.SIGKILL)
            term.close()
