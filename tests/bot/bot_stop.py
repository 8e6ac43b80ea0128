#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor-bot stops on SIGTERM, SIGINT and SIGHUP while it runs behind.

200 players are logged in (the test answers their logins as the server would), then a flood of
300,000 chat lines for everybody lands in the swap file at once: every player's poll then reads
for a whole tick before it gives way, so that one pass over the players takes longer than ten
seconds and the bot never sleeps. Each stop signal, sent in the middle of that, must end it with
exit code 0 within a second.

    bot_stop.py KALVOR-BOT stops_while_behind"""

import os
import shutil
import signal
import subprocess
import tempfile
import time
from pathlib import Path

from kalvor_harness import Failure, Scenarios, read_bytes, records, run, wait_for
from kalvor_swap import ALL, LOGIN, SERVER, append, chat, login_accepted, only, record, send

SCENARIOS = Scenarios()

PLAYERS = 200
FLOOD = 300_000  # chat lines; each player reads them all
STOP_WITHIN = 1.0  # seconds


def cpu_seconds(pid):
    """CPU time of every thread of the process so far."""
    total = 0
    for tid in os.listdir(f"/proc/{pid}/task"):
        try:
            fields = Path(f"/proc/{pid}/task/{tid}/stat").read_text().rsplit(")", 1)[1].split()
        except OSError:
            continue
        total += int(fields[11]) + int(fields[12])
    return total / os.sysconf("SC_CLK_TCK")


def stopped_while_behind(bot, sig):
    """Runs the flooded room, sends `sig`; returns (seconds to the end, busy share before)."""
    work = Path(tempfile.mkdtemp(prefix="kalvor-botstop-"))
    swap = work / "kalvor.swp"
    proc = subprocess.Popen([bot, str(PLAYERS), "--seed", "3"], cwd=work,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        def logins():
            return {s for _, s, t, b in records(read_bytes(swap))
                    if t == SERVER and b == only(LOGIN)}
        wait_for("every player's login", lambda: len(logins()) == PLAYERS, 20,
                 lambda: f"{len(logins())} of {PLAYERS} asked")
        for name in sorted(logins()):
            send(swap, SERVER, name, login_accepted(63))
        time.sleep(1.5)  # each reads its verdict within a second, and polls a second later
        chunk = b"".join(record(b"flood", ALL, chat(b"x" * 60)) for _ in range(10_000))
        for _ in range(FLOOD // 10_000):
            append(swap, chunk)
        c0, t0 = cpu_seconds(proc.pid), time.monotonic()
        time.sleep(0.5)
        busy = (cpu_seconds(proc.pid) - c0) / (time.monotonic() - t0)
        if proc.poll() is not None:
            raise Failure(f"kalvor-bot ended before the signal: {proc.returncode}, "
                          f"{proc.stderr.read().decode(errors='replace')}")
        sent = time.monotonic()
        proc.send_signal(sig)
        try:
            code = proc.wait(30)
        except subprocess.TimeoutExpired:
            raise Failure(f"{signal.Signals(sig).name}: kalvor-bot still ran 30 s later")
        took = time.monotonic() - sent
        if code != 0:
            raise Failure(f"{signal.Signals(sig).name}: exit code {code}, "
                          f"{proc.stderr.read().decode(errors='replace')}")
        return took, busy
    finally:
        if proc.poll() is None:
            proc.kill()
            proc.wait()
        shutil.rmtree(work, ignore_errors=True)


@SCENARIOS.add("stops_while_behind", timeout=120)
def scenario_stops_while_behind(bot):
    slow = []
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        took, busy = stopped_while_behind(bot, sig)
        # The share of a core shows that the flood kept it busy: the case is not an idle bot's.
        print(f"{signal.Signals(sig).name}: ended {took:.2f} s after the signal "
              f"(busy {100 * busy:.0f} % of a core before it)")
        if took > STOP_WITHIN:
            slow.append(signal.Signals(sig).name)
    if slow:
        raise Failure(f"a bot running behind took longer than {STOP_WITHIN:.0f} s to stop on "
                      + ", ".join(slow))


if __name__ == "__main__":
    run(SCENARIOS, lambda scenario, args: scenario(os.path.abspath(args.bot)),
        lambda parser: parser.add_argument("bot", help="kalvor-bot"))
