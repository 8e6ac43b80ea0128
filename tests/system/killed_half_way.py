#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A system test killed half-way leaves nothing behind once the test command has cleaned up.
The sshfs game (sshd and its sessions, two sshfs mounts, the server in tmux, players and
listeners) runs in a scope of its own in a run of its own, as CTest runs it, and is killed at
its first deal:

script_killed   SIGKILL to its script alone: the scope's wrapper ends all the rest itself
wrapper_killed  SIGKILL to the wrapper and the script at once (as CTest's own time limit kills
                the wrapper): the run's sweep ends all the rest

Either way no process, mount or network namespace of the run is left, and what was ended is
written down for the run's check."""

import os
import shutil
import signal
import subprocess
import sys
from pathlib import Path

from kalvor_harness import SWAP, Failure, Scenarios, need_tools, read_bytes, records, wait_for
from kalvor_swap import DEAL, SERVER, kind
from kalvor_system import need_programs, run_main, scratch
from sshfs_game import check_fuse, find_sshd
from test_scope import Run, Scope, mounts_under, process_table

SCENARIOS = Scenarios()
SCOPE = Path(__file__).resolve().parents[1] / "harness" / "test_scope.py"
GAME = Path(__file__).resolve().parent / "sshfs_game.py"
NAME = "system.sshfs_game"


def command_line(pid):
    try:
        return Path(f"/proc/{pid}/cmdline").read_bytes()
    except OSError:
        return b""


def dealt(scope):
    """The game in the scope has dealt."""
    for swap in scope.dir.glob(f"kalvor-sshfs-*/shared/{SWAP}"):
        if any(s == SERVER and kind(b) == DEAL for _, s, _, b in records(read_bytes(swap))):
            return True
    return False


def killed_half_way(bindir, kill_wrapper):
    need_programs(bindir, "server", "kalvor-bot", "kalvor-swap")
    check_fuse()
    need_tools("sshfs", "ssh", "ssh-keygen", "tmux")
    find_sshd()
    state = scratch("scope")
    # The run's scratch beside this test's, not inside it: a socket's path has 107 bytes.
    env = {k: v for k, v in os.environ.items() if k != "TMPDIR"}
    subprocess.run([sys.executable, SCOPE, "begin", state], check=True, capture_output=True,
                   timeout=60, env=env)
    run = Run(state)
    scope = Scope(run, NAME)
    log = state / "test.log"
    with open(log, "wb") as out:
        wrapper = subprocess.Popen([sys.executable, SCOPE, "run", state, "--name", NAME, "--",
                                    sys.executable, GAME, "--bin", bindir, "game"],
                                   stdout=out, stderr=subprocess.STDOUT)
    try:
        def half_way():
            if wrapper.poll() is not None:
                raise Failure(f"the game ended before its first deal:\n{log.read_text()}")
            return dealt(scope) and len(mounts_under(str(scope.dir))) >= 2
        wait_for("the game's first deal on both mounts", half_way, 120, interval=0.2)
        there = run.present()
        sessions = [t for t in there if "sshd:" in t and "@" in t]
        if not sessions or not any("mount " in t for t in there):
            raise Failure("no sshd session or mount to leave behind:\n  " + "\n  ".join(there))
        # The wrapper takes in the orphans of the scope too (sshfs's daemons): its child that
        # runs the game's script, whatever the order of the pids.
        script = [p for p, (parent, _) in process_table().items()
                  if parent == wrapper.pid and str(GAME).encode() in command_line(p)][0]
        if kill_wrapper:
            wrapper.kill()
        os.kill(script, signal.SIGKILL)
        wrapper.wait(60)
        if kill_wrapper:
            swept = subprocess.run([sys.executable, SCOPE, "end", state], capture_output=True,
                                   text=True, timeout=60)
            print(swept.stdout.strip())
            if swept.returncode != 1 or "sshd:" not in swept.stdout:
                raise Failure(f"the run's sweep ended {swept.returncode} and did not name what "
                              f"it ended:\n{swept.stdout}{swept.stderr}")
        else:
            print(log.read_text().strip().splitlines()[-1])
        left = run.present()
        if left:
            raise Failure("left behind after the test command's cleanup:\n  " + "\n  ".join(left))
        # sshfs unmounts itself when it is ended: a mount is written down only if it stayed.
        written = run.left()
        if not any("sshd:" in t and "@" in t for t in written):
            raise Failure("what was ended is not written down for the run's check:\n  "
                          + "\n  ".join(written))
        print(f"killed half-way with {len(sessions)} sshd sessions and "
              f"{sum('mount ' in t for t in there)} mounts: nothing left after the cleanup")
    finally:
        if wrapper.poll() is None:
            wrapper.kill()
            wrapper.wait()
        run.sweep()
        if not mounts_under(str(run.root)):
            shutil.rmtree(run.root, ignore_errors=True)


@SCENARIOS.add("script_killed", test="killed_script_leaves_nothing", timeout=240)
def scenario_script_killed(bindir):
    killed_half_way(bindir, kill_wrapper=False)


@SCENARIOS.add("wrapper_killed", test="killed_wrapper_swept", timeout=240)
def scenario_wrapper_killed(bindir):
    killed_half_way(bindir, kill_wrapper=True)


if __name__ == "__main__":
    run_main(SCENARIOS)
