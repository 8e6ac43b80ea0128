#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The game under a full room, measured. bench/load.sh runs this file; see its options there.

In a scratch directory: the server in a terminal (tmux), optionally one real player's program
(kalvor) in a window on a private X display (Xvfb), then BOTS players from kalvor-bot and the
send-to-poll latency probe, for DEALS deals. Every program is sampled once a second from
/proc/PID/stat. The swap file is followed as it grows, and every record is stamped with the
moment it was first seen; at the end the whole file is checked record by record.

Run by hand, it needs the tests' Python path: . bench/python_path.sh first (load.sh does it).
"""

import argparse
import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

from dataclasses import dataclass, field
from typing import NamedTuple

from kalvor_harness import Display, Failure, Follower, Terminal, Watched, wait_for
from kalvor_swap import AFTER_START, FILE_NAME as SWAP, LOGIN, LOGIN_ACCEPTED, SERVER, START, \
    kind, only, read_file, record_end, records, send
from load_analysis import LATECOMER, analyse, figure_lines, is_deal, real_player_report, report

HERE = os.path.dirname(os.path.abspath(__file__))
HUMAN = b"human"  # the real player's name


def fail(msg):
    print("load: " + msg, file=sys.stderr)
    sys.exit(1)


def parse_args(argv=None):
    here = HERE
    p = argparse.ArgumentParser(prog="bench/load.sh", description="The game under a full room.")
    p.add_argument("--bots", type=int, default=200, help="players from kalvor-bot (default 200)")
    p.add_argument("--deals", type=int, default=4, help="deals to play with the bots (default 4)")
    p.add_argument("--kalvor", action="store_true",
                   help="also one real player's program under Xvfb, logged in before the bots")
    p.add_argument("--bin", default=os.path.join(here, "..", "build", "bin"),
                   help="directory of server, kalvor, kalvor-bot, kalvor-swap, latency_probe")
    p.add_argument("--wrong", type=float, default=0.2, help="share of wrong answers (default 0.2)")
    p.add_argument("--seed", type=int, default=1, help="kalvor-bot's seed (default 1)")
    p.add_argument("--no-chat", action="store_true", help="bots do not chat")
    p.add_argument("--waves", type=int, default=1,
                   help="the bots come in this many kalvor-bot processes, one every --wave-gap "
                        "seconds (default 1: all at once)")
    p.add_argument("--wave-gap", type=float, default=62, help="seconds between waves (default 62)")
    p.add_argument("--per-process", type=int, default=0,
                   help="at most this many players in one kalvor-bot process: a wave comes in as "
                        "many processes as that takes, started together (default: a wave in one "
                        "process, and 20 on a network mount, so that the bots do not measure "
                        "themselves)")
    p.add_argument("--cpus", default="0,1",
                   help="CPUs the game's programs are pinned to with taskset (default 0,1: a "
                        "2-core machine); empty for no pinning")
    p.add_argument("--idle", type=float, default=10,
                   help="seconds of the server alone (and of the real player alone with it) "
                        "measured before the bots come (default 10; 0 skips)")
    p.add_argument("--latency", type=int, default=40,
                   help="records the latency probe sends over the run (default 40; 0: no probe)")
    p.add_argument("--think", type=int, default=0,
                   help="bots answer within this many seconds of a deal (kalvor-bot --think); "
                        "0: at any time before the answer line closes (default)")
    p.add_argument("--sshfs", action="store_true",
                   help="the game on sshfs over loopback: the server on one mount of the scratch "
                        "directory, the bots and the probe on another (as the system tests mount)")
    p.add_argument("--expect-all", action="store_true",
                   help="fail unless every deal once all bots are in keeps them all, every login "
                        "is answered within 72 ticks, every roll-call answer and answer is judged "
                        "in its own deal and nobody is told \"r\"")
    p.add_argument("--server-dir", help="a room made by the caller (bench/net_room.py): the "
                   "server runs in this directory, the players in the --player-dir ones, and "
                   "--watch is the swap file as the disk that holds it has it")
    p.add_argument("--player-dir", action="append", default=[],
                   help="with --server-dir: a directory for the players (give it again for more; "
                        "the bot processes take them in turn, the latency probe the first)")
    p.add_argument("--watch", help="with --server-dir: the swap file that is followed")
    p.add_argument("--keep", action="store_true", help="keep the scratch directory")
    a = p.parse_args(argv)
    a.bin = os.path.abspath(a.bin)
    if bool(a.server_dir) != bool(a.player_dir) or bool(a.server_dir) != bool(a.watch):
        p.error("--server-dir, --player-dir and --watch go together")
    if a.server_dir and a.sshfs:
        p.error("--sshfs makes a room of its own: not with --server-dir")
    if a.per_process < 0:
        p.error("--per-process must not be negative")
    return a


def check_file(path, swap_tool):
    """Every byte of the file belongs to a well-formed record. Returns (records, problems)."""
    data = read_file(path)
    pos, count, problems = 0, 0, []

    def damaged(upto):
        # From pos on to upto: one problem, and one more at every record's start in it.
        at = pos
        while at < upto:
            problems.append("offset %d: %r" % (at, data[at:min(at + 40, len(data))]))
            nxt = data.find(START + AFTER_START, at + 1, upto)
            at = upto if nxt < 0 else nxt

    for rec in records(data, whole=True):
        damaged(rec.offset)
        count += 1
        pos = record_end(*rec)
    damaged(len(data))
    dumped = subprocess.run([swap_tool, "dump", path], capture_output=True)
    lines = dumped.stdout.count(b"\n")
    if dumped.returncode != 0 or lines != count:
        problems.append("kalvor-swap dump: exit %d, %d records against %d parsed"
                        % (dumped.returncode, lines, count))
    return count, len(data), problems


@dataclass
class Settings:
    """What one run works with: the options, the programs, where each runs, and what it keeps
    track of while it runs (the programs started, those sampled, the figures found)."""
    a: argparse.Namespace
    tools: dict          # program name: path
    pin: list            # taskset before every program, or nothing
    scratch: str
    server_dir: str
    player_dirs: list    # the bot processes take them in turn, the probe and kalvor the first
    swp: str             # the swap file that is followed
    term: Terminal
    children: list = field(default_factory=list)  # Popen objects we started
    procs: dict = field(default_factory=dict)      # name: Watched
    stop_sampling: threading.Event = field(default_factory=threading.Event)
    figures: list = field(default_factory=list)    # lines printed at the end

    @property
    def on_network(self):
        return self.a.sshfs or bool(self.a.server_dir)


def main():
    a = parse_args()
    tools = {n: os.path.join(a.bin, n)
             for n in ("server", "kalvor", "kalvor-bot", "kalvor-swap", "latency_probe")}
    needed = ["server", "kalvor-bot", "kalvor-swap"] + (["kalvor"] if a.kalvor else []) + \
        (["latency_probe"] if a.latency else [])
    for n in needed:
        if not os.access(tools[n], os.X_OK):
            fail("no %s in %s (build it, or give --bin)" % (n, a.bin))
    progs = ["tmux"] + (["Xvfb", "xdotool"] if a.kalvor else []) + (["taskset"] if a.cpus else [])
    for n in progs:
        if not shutil.which(n):
            fail("%s is missing (tools/install-deps.sh)" % n)
    pin = ["taskset", "-c", a.cpus] if a.cpus else []

    scratch = tempfile.mkdtemp(prefix="kalvor-load-")
    game = os.path.join(scratch, "game")
    os.mkdir(game)
    room = contextlib.ExitStack()  # the sshfs mounts, when asked for
    # The server's terminal: this run's own tmux (its socket in the scratch directory), with
    # tmux's own TERM.
    s = Settings(a, tools, pin, scratch, game, [game], os.path.join(game, SWAP),
                 Terminal(scratch, session="load", term=None))

    def cleanup():
        s.stop_sampling.set()
        for c in s.children:
            if c.poll() is None:
                c.kill()
                c.wait()
        s.term.close()
        if a.keep:
            print("scratch directory kept: " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)

    try:
        if a.sshfs:
            from sshfs_room import sshfs_room  # the system tests' modules, only for sshfs
            data, m1, m2 = room.enter_context(sshfs_room(a.bin))
            s.server_dir, s.player_dirs = str(m1), [str(m2)]
            s.swp = os.path.join(str(data), SWAP)
        elif a.server_dir:
            s.server_dir, s.player_dirs, s.swp = a.server_dir, a.player_dir, a.watch
        return run(s)
    except Failure as e:
        fail(str(e))
    finally:
        cleanup()  # every program first: they work in the mounts
        room.close()


def run(s):
    """The phases of a run, one after another; the exit code."""
    print("machine: %d CPUs seen (nproc), game pinned to %s; load average before: %s"
          % (os.cpu_count(), s.a.cpus or "none", open("/proc/loadavg").read().split()[0]))
    follower = start_server(s)
    if s.a.idle > 0:
        idle_span(s, "server dealing to nobody:", ["server"])
    kalvor = log_in_real_player(s, follower) if s.a.kalvor else None

    records_before = len(follower.snapshot())
    t_bots = time.monotonic()
    bots = Bots(s)
    bots.start_wave(0)
    probe = start_probe(s) if s.a.latency else None
    complete, t_stop = play(s, follower, bots, records_before, t_bots)
    ended = stop_programs(s, probe, bots, kalvor, t_bots, t_stop)
    follower.stop.set()
    follower.join()
    return print_figures(s, follower.snapshot(), bots, ended, complete, records_before,
                         t_bots, t_stop)


def start_server(s):
    """The server in its terminal, dealing to nobody; the swap file followed, every program
    sampled once a second."""
    s.term.start("server", s.pin + [s.tools["server"]], s.server_dir)
    s.term.wait_text("server", "NoAnswer(Y/N)", 20)
    s.procs["server"] = Watched("server", s.term.program_pid("server"))
    s.term.keys("server", "n")
    s.term.wait_text("server", "Limit Time:", 20)

    follower = Follower(s.swp)
    follower.start()

    def sampler():
        while not s.stop_sampling.is_set():
            for p in list(s.procs.values()):
                p.sample()
            s.stop_sampling.wait(1.0)

    threading.Thread(target=sampler, daemon=True).start()
    return follower


def idle_span(s, label, names):
    """The named programs' CPU and wake-ups over --idle seconds with nothing else going on."""
    t0 = time.monotonic()
    time.sleep(s.a.idle)
    t1 = time.monotonic()
    time.sleep(1.1)  # one more sample inside the span's end
    for n in names:
        cpu, share = s.procs[n].share(t0, t1 + 1.05)
        s.figures.append("idle, %-34s %-7s %6.2f %% of a core, %5.1f wake-ups/s"
                         % (label, n, 100 * share, s.procs[n].wakeups_per_second(t0, t1 + 1.05)))


def log_in_real_player(s, follower):
    """One real player's program, logged in while the server has nothing waiting."""
    display = Display(prefix=s.pin)
    s.children.append(display.process)
    s.procs["Xvfb"] = Watched("Xvfb", display.process.pid)
    kerr = open(os.path.join(s.scratch, "kalvor.err"), "wb")
    kalvor = subprocess.Popen(s.pin + [s.tools["kalvor"]], cwd=s.player_dirs[0],
                              env=display.env(), stdout=subprocess.DEVNULL, stderr=kerr)
    s.children.append(kalvor)
    s.procs["kalvor"] = Watched("kalvor", kalvor.pid)
    display.log_in(HUMAN.decode(), lambda: any(r[2] == HUMAN and r[4] == only(LOGIN)
                                               for r in follower.snapshot()))
    wait_for("the real player's login", lambda: any(
        r[2] == SERVER and r[3] == HUMAN and kind(r[4]) == LOGIN_ACCEPTED
        for r in follower.snapshot()), 20, lambda: s.term.screen("server"))
    time.sleep(3)  # "Successful!", its tune and the pause; then the waiting deal ends
    if s.a.idle > 0:
        idle_span(s, "the real player in the game, alone:", ["kalvor", "server", "Xvfb"])
    return kalvor


class Bots:
    """The bots, in one or more waves, each wave in processes of at most --per-process
    players: one process playing 200 players on a slow mount runs behind, and then measures
    itself rather than the room."""

    def __init__(self, s):
        self.s = s
        a = s.a
        sizes = [a.bots // a.waves + (1 if k < a.bots % a.waves else 0) for k in range(a.waves)]
        per = a.per_process or (20 if s.on_network else max(sizes))
        # Per process: (wave, players, its number in the wave, processes in the wave).
        self.plan = []
        for k, size in enumerate(sizes):
            parts = max(1, -(-size // per))
            self.plan += [(k, size // parts + (1 if j < size % parts else 0), j, parts)
                          for j in range(parts)]
        self.started = []   # (name, Popen)
        self.commands = []  # as printed
        self.waves_started = 0

    def start_wave(self, k):
        s, a = self.s, self.s.a
        for index, (wave, count, j, parts) in enumerate(self.plan):
            if wave != k:
                continue
            cmd = [s.tools["kalvor-bot"], str(count), "--wrong", str(a.wrong),
                   "--seed", str(a.seed + index)] + ([] if a.no_chat else ["--chat"]) + \
                (["--think", str(a.think)] if a.think else [])
            if len(self.plan) == 1:
                name = "kalvor-bot"
            elif parts == 1:
                name = "kalvor-bot/%d" % (k + 1)
                cmd += ["--name", "w%db" % (k + 1)]
            else:
                name = "kalvor-bot/%d.%d" % (k + 1, j + 1)
                cmd += ["--name", "w%dp%db" % (k + 1, j + 1)]
            log = open(os.path.join(s.scratch, "bot%d.log" % index), "wb")
            err = open(os.path.join(s.scratch, "bot%d.err" % index), "wb")
            where = s.player_dirs[index % len(s.player_dirs)]
            bot = subprocess.Popen(s.pin + cmd, cwd=where, stdout=log, stderr=err)
            s.children.append(bot)
            self.started.append((name, bot))
            self.commands.append(" ".join(cmd)
                                 + ("   (in %s)" % where if len(s.player_dirs) > 1 else ""))
            s.procs[name] = Watched(name, bot.pid)
        self.waves_started = k + 1


def start_probe(s):
    """The send-to-poll latency probe, over the span the waves and deals should take."""
    a = s.a
    span = max(10, (a.waves - 1) * a.wave_gap + a.deals * 62)
    probe = subprocess.Popen(s.pin + [s.tools["latency_probe"], str(a.latency), str(span)],
                             cwd=s.player_dirs[0], stdout=subprocess.PIPE,
                             stderr=subprocess.STDOUT, text=True)
    s.children.append(probe)
    s.procs["latency_probe"] = Watched("latency_probe", probe.pid)
    return probe


def play(s, follower, bots, records_before, t_bots):
    """The later waves and the latecomer, until --deals deals after the last wave came are over
    (the next one has started), a program died or the time ran out. Returns (whether all were
    played, the moment it stopped)."""
    a = s.a

    def deals_started(since):
        return [r for r in follower.snapshot()[records_before:] if r[0] >= since and is_deal(r)]

    t_last = t_bots
    t_end = t_bots + (a.waves - 1) * a.wave_gap + a.deals * 90 + 120
    latecomer_sent = a.bots < 200  # with a full table, one more login once everybody is in
    while time.monotonic() < t_end:
        if bots.waves_started < a.waves and \
                time.monotonic() >= t_bots + bots.waves_started * a.wave_gap:
            t_last = time.monotonic()
            bots.start_wave(bots.waves_started)
        if not latecomer_sent and bots.waves_started == a.waves and \
                len(deals_started(t_last)) >= 2:
            send(s.swp, LATECOMER, SERVER, only(LOGIN))
            latecomer_sent = True
        if bots.waves_started == a.waves and len(deals_started(t_last)) >= a.deals + 1:
            break
        if any(p.died_at for n, p in s.procs.items() if n != "latency_probe"):
            break
        time.sleep(0.5)
    time.sleep(1.5)  # a last sample of every program
    t_stop = time.monotonic()
    return bots.waves_started == a.waves and len(deals_started(t_last)) >= a.deals + 1, t_stop


class Ended(NamedTuple):
    alive: dict       # name: alive at the end
    load_cpu: dict    # name: (CPU seconds, share of a core) with the bots
    peaks: dict       # name: peak share over 10 s
    ends: dict        # name: exit code, or how it ended
    last_screen: str  # the server's console before it quit


def stop_programs(s, probe, bots, kalvor, t_bots, t_stop):
    """Alive at the end? Then stop each and collect how it ended."""
    alive = {n: p.cpu_ticks() is not None for n, p in s.procs.items() if n != "latency_probe"}
    load_cpu = {n: s.procs[n].share(t_bots, t_stop) for n in s.procs}
    peaks = {n: s.procs[n].peak(t_bots, t_stop) for n in s.procs}
    s.stop_sampling.set()
    ends = {}
    if probe:
        probe.send_signal(signal.SIGTERM)  # it prints what it has seen so far
        try:
            out, _ = probe.communicate(timeout=10)
        except subprocess.TimeoutExpired:
            probe.kill()
            out, _ = probe.communicate()
            out += "(probe did not stop on SIGTERM)"
        ends["latency_probe"] = probe.returncode
        s.figures.append(out.strip())
    # Every bot at once, then the real player: each should end within a second.
    stopping = bots.started + ([("kalvor", kalvor)] if kalvor else [])
    t_term = time.monotonic()
    for name, prog in stopping:
        prog.send_signal(signal.SIGTERM)
    for name, prog in stopping:
        try:
            ends[name] = prog.wait(timeout=max(0.1, t_term + 10 - time.monotonic()))
        except subprocess.TimeoutExpired:
            prog.kill()
            prog.wait()
            ends[name] = "killed: still running 10 s after SIGTERM"
        if time.monotonic() - t_term > 1:
            s.figures.append("%s ended %.1f s after SIGTERM" % (name, time.monotonic() - t_term))
    last_screen = s.term.screen("server")
    s.term.keys("server", "Escape", "x")
    try:
        code, sig = s.term.exit_status("server", 10)
        ends["server"] = code if sig is None else "by signal %d" % sig
    except Failure:
        ends["server"] = "did not quit on Alt+X"
    return Ended(alive, load_cpu, peaks, ends, last_screen)


def print_figures(s, recs, bots, ended, complete, records_before, t_bots, t_stop):
    """What the run did and what the records say, for people and (figure lines) for scripts;
    the exit code."""
    a = s.a
    count, size, problems = check_file(s.swp, s.tools["kalvor-swap"])
    print("run: %d bots%s in %d processes, %d deals asked, %s; %.0f s with the bots"
          % (a.bots, " and one real player" if a.kalvor else "", len(bots.plan), a.deals,
             "all played" if complete else "NOT all played (timed out or a program died)",
             t_stop - t_bots))
    for c in bots.commands:
        print("bots: " + c + ("" if a.waves == 1 else "   (one wave every %g s)" % a.wave_gap))
    for n, p in s.procs.items():
        if n == "latency_probe":
            state = "ran its span"
        else:
            state = "alive at the end" if ended.alive[n] else "DIED"
        code = ended.ends.get(n, "-")
        print("  %-14s pid %-7d %s, exit %s" % (n, p.pid, state, code))
    for k in range(len(bots.started)):
        err = open(os.path.join(s.scratch, "bot%d.err" % k), "rb").read().decode(errors="replace")
        if err.strip():
            print("  %s stderr: %s" % (bots.started[k][0], err.strip()[:500]))
    if "Swap File Wrong." in ended.last_screen:
        problems.append('the server\'s console shows "Swap File Wrong."')
    print("swap file: %d bytes, %d records, %s" % (size, count,
          "every one well formed" if not problems else "%d PROBLEMS:" % len(problems)))
    for pr in problems[:10]:
        print("  " + pr)

    an = analyse(recs, records_before, t_bots, a.bots, a.kalvor)
    for line in report(an):
        print(line)
    misses = an["misses"]

    # The bots' own view: one line per deal.
    for k in range(len(bots.started)):
        lines = open(os.path.join(s.scratch, "bot%d.log" % k), "rb").read().decode(
            errors="replace").splitlines()
        print("%s's deal lines:" % bots.started[k][0])
        for ln in lines:
            print("  " + ln)

    for line in real_player_report(an):
        print(line)

    print("CPU with the bots, over %.0f s (share of one core; peak over 10 s):" % (t_stop - t_bots))
    total = 0.0
    for n in s.procs:
        cpu, share = ended.load_cpu[n]
        total += share
        print("  %-14s %6.2f %%  (%.1f s of CPU; peak %.2f %%)"
              % (n, 100 * share, cpu, 100 * ended.peaks[n]))
    print("  %-14s %6.2f %% of one core, %.2f %% of the 2 cores"
          % ("total", 100 * total, 50 * total))
    for f in s.figures:
        print(f)
    ends = ended.ends
    ended_badly = [n for n, c in ends.items() if n != "latency_probe" and c not in (0, "0")]
    if ended_badly:
        print("ended badly: " + ", ".join("%s (%s)" % (n, ends[n]) for n in ended_badly))
    if a.expect_all and misses:
        print("not every player kept pace: " + "; ".join(misses))
    # The same figures for scripts (bench/figures.sh), one a line.
    for line in figure_lines(an):
        print(line)
    print("figure cpu_total_percent_of_one_core %.2f" % (100 * total))
    for f in s.figures:
        probe = re.search(r"^send-to-poll:.* median ([0-9.]+) .* max ([0-9.]+) ", f, re.M)
        if probe:
            print("figure send_to_poll_median_ms %s" % probe.group(1))
            print("figure send_to_poll_most_ms %s" % probe.group(2))
    bad = problems or not all(ended.alive.values()) or not complete or ended_badly or \
        (a.expect_all and misses)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
