#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The game under a full room, measured. bench/load.sh runs this file; see its options there.

In a scratch directory: the server in a terminal (tmux), optionally one real player's program
(kalvor) in a window on a private X display (Xvfb), then BOTS players from kalvor-bot and the
send-to-poll latency probe, for DEALS deals. Every program is sampled once a second from
/proc/PID/stat. The swap file is followed as it grows, and every record is stamped with the
moment it was first seen; at the end the whole file is checked record by record.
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

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "tests", "harness"))
from kalvor_harness import (RECORD, Display, Failure, Follower, Terminal, Watched,  # noqa: E402
                            send, wait_for)
from load_analysis import LATECOMER, analyse, figure_lines, real_player_report, report  # noqa: E402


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
    data = open(path, "rb").read()
    pos, count, problems = 0, 0, []
    while pos < len(data):
        m = RECORD.match(data, pos)
        if m:
            count += 1
            pos = m.end()
            continue
        nxt = data.find(b"\x01\x02", pos + 1)
        problems.append("offset %d: %r" % (pos, data[pos:min(pos + 40, len(data))]))
        pos = len(data) if nxt < 0 else nxt
    dumped = subprocess.run([swap_tool, "dump", path], capture_output=True)
    lines = dumped.stdout.count(b"\n")
    if dumped.returncode != 0 or lines != count:
        problems.append("kalvor-swap dump: exit %d, %d records against %d parsed"
                        % (dumped.returncode, lines, count))
    return count, len(data), problems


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
    swp = os.path.join(game, "kalvor.swp")
    room = contextlib.ExitStack()  # the sshfs mounts, when asked for
    # The server's terminal: this run's own tmux (its socket in the scratch directory), with
    # tmux's own TERM.
    term = Terminal(scratch, session="load", term=None)
    children = []  # Popen objects we started
    procs = {}
    stop_sampling = threading.Event()

    def cleanup():
        stop_sampling.set()
        for c in children:
            if c.poll() is None:
                c.kill()
                c.wait()
        term.close()
        if a.keep:
            print("scratch directory kept: " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)

    try:
        dirs = (game, [game])  # where the server runs, where the players run
        if a.sshfs:
            sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
            from sshfs_room import sshfs_room
            data, m1, m2 = room.enter_context(sshfs_room(a.bin))
            dirs, swp = (str(m1), [str(m2)]), os.path.join(str(data), "kalvor.swp")
        elif a.server_dir:
            dirs, swp = (a.server_dir, a.player_dir), a.watch
        return run(a, tools, pin, scratch, dirs, swp, term, children, procs, stop_sampling)
    except Failure as e:
        fail(str(e))
    finally:
        cleanup()  # every program first: they work in the mounts
        room.close()


def run(a, tools, pin, scratch, dirs, swp, term, children, procs, stop_sampling):
    server_dir, player_dirs = dirs
    player_dir = player_dirs[0]
    on_network = a.sshfs or bool(a.server_dir)
    print("machine: %d CPUs seen (nproc), game pinned to %s; load average before: %s"
          % (os.cpu_count(), a.cpus or "none", open("/proc/loadavg").read().split()[0]))

    # ---- The server, in a terminal.
    term.start("server", pin + [tools["server"]], server_dir)
    term.wait_text("server", "NoAnswer(Y/N)", 20)
    procs["server"] = Watched("server", term.program_pid("server"))
    term.keys("server", "n")
    term.wait_text("server", "Limit Time:", 20)

    follower = Follower(swp)
    follower.start()

    def sampler():
        while not stop_sampling.is_set():
            for p in list(procs.values()):
                p.sample()
            stop_sampling.wait(1.0)

    threading.Thread(target=sampler, daemon=True).start()
    figures = []

    def idle_span(label, names):
        t0 = time.monotonic()
        time.sleep(a.idle)
        t1 = time.monotonic()
        time.sleep(1.1)  # one more sample inside the span's end
        for n in names:
            cpu, share = procs[n].share(t0, t1 + 1.05)
            figures.append("idle, %-34s %-7s %6.2f %% of a core, %5.1f wake-ups/s"
                           % (label, n, 100 * share, procs[n].wakeups_per_second(t0, t1 + 1.05)))

    if a.idle > 0:
        idle_span("server dealing to nobody:", ["server"])

    # ---- One real player's program, logged in while the server has nothing waiting.
    if a.kalvor:
        display = Display(prefix=pin)
        children.append(display.process)
        procs["Xvfb"] = Watched("Xvfb", display.process.pid)
        kerr = open(os.path.join(scratch, "kalvor.err"), "wb")
        kalvor = subprocess.Popen(pin + [tools["kalvor"]], cwd=player_dir, env=display.env(),
                                  stdout=subprocess.DEVNULL, stderr=kerr)
        children.append(kalvor)
        procs["kalvor"] = Watched("kalvor", kalvor.pid)
        display.log_in("human", lambda: any(r[2] == b"human" and r[4] == b"o"
                                            for r in follower.snapshot()))
        wait_for("the real player's login", lambda: any(
            r[2] == b"SERVER" and r[3] == b"human" and r[4][:1] == b"q"
            for r in follower.snapshot()), 20, lambda: term.screen("server"))
        time.sleep(3)  # "Successful!", its tune and the pause; then the waiting deal ends
        if a.idle > 0:
            idle_span("the real player in the game, alone:", ["kalvor", "server", "Xvfb"])

    # ---- The bots, in one or more waves, and the latency probe.
    records_before = len(follower.snapshot())
    t_bots = time.monotonic()
    bots, bot_cmds = [], []
    sizes = [a.bots // a.waves + (1 if k < a.bots % a.waves else 0) for k in range(a.waves)]
    # Each wave in processes of at most `per` players: one process playing 200 players on a
    # slow mount runs behind, and then measures itself rather than the room.
    per = a.per_process or (20 if on_network else max(sizes))
    plan = []  # per process: (wave, players, its number in the wave, processes in the wave)
    for k, size in enumerate(sizes):
        parts = max(1, -(-size // per))
        plan += [(k, size // parts + (1 if j < size % parts else 0), j, parts) for j in range(parts)]
    waves_started = 0

    def start_wave(k):
        for index, (wave, count, j, parts) in enumerate(plan):
            if wave != k:
                continue
            cmd = [tools["kalvor-bot"], str(count), "--wrong", str(a.wrong),
                   "--seed", str(a.seed + index)] + ([] if a.no_chat else ["--chat"]) + \
                (["--think", str(a.think)] if a.think else [])
            if len(plan) == 1:
                name = "kalvor-bot"
            elif parts == 1:
                name = "kalvor-bot/%d" % (k + 1)
                cmd += ["--name", "w%db" % (k + 1)]
            else:
                name = "kalvor-bot/%d.%d" % (k + 1, j + 1)
                cmd += ["--name", "w%dp%db" % (k + 1, j + 1)]
            log = open(os.path.join(scratch, "bot%d.log" % index), "wb")
            err = open(os.path.join(scratch, "bot%d.err" % index), "wb")
            where = player_dirs[index % len(player_dirs)]
            bot = subprocess.Popen(pin + cmd, cwd=where, stdout=log, stderr=err)
            children.append(bot)
            bots.append((name, bot))
            bot_cmds.append(" ".join(cmd) + ("   (in %s)" % where if len(player_dirs) > 1 else ""))
            procs[name] = Watched(name, bot.pid)

    start_wave(0)
    waves_started = 1
    probe = None
    if a.latency:
        span = max(10, (a.waves - 1) * a.wave_gap + a.deals * 62)
        probe = subprocess.Popen(pin + [tools["latency_probe"], str(a.latency), str(span)],
                                 cwd=player_dir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True)
        children.append(probe)
        procs["latency_probe"] = Watched("latency_probe", probe.pid)

    def deals_started(since):
        return [r for r in follower.snapshot()[records_before:]
                if r[0] >= since and r[2] == b"SERVER" and r[3] == b"ALL" and r[4][:1] == b"g"]

    # D deals are over when the (D+1)-th deal after the last wave came has started.
    t_last = t_bots
    t_end = t_bots + (a.waves - 1) * a.wave_gap + a.deals * 90 + 120
    latecomer_sent = a.bots < 200  # with a full table, one more login once everybody is in
    while time.monotonic() < t_end:
        if waves_started < a.waves and time.monotonic() >= t_bots + waves_started * a.wave_gap:
            t_last = time.monotonic()
            start_wave(waves_started)
            waves_started += 1
        if not latecomer_sent and waves_started == a.waves and len(deals_started(t_last)) >= 2:
            send(swp, LATECOMER, b"SERVER", b"o")
            latecomer_sent = True
        if waves_started == a.waves and len(deals_started(t_last)) >= a.deals + 1:
            break
        if any(p.died_at for n, p in procs.items() if n != "latency_probe"):
            break
        time.sleep(0.5)
    time.sleep(1.5)  # a last sample of every program
    t_stop = time.monotonic()
    complete = waves_started == a.waves and len(deals_started(t_last)) >= a.deals + 1

    # ---- Alive at the end? Then stop each and collect how it ended.
    alive = {n: p.cpu_ticks() is not None for n, p in procs.items() if n != "latency_probe"}
    load_cpu = {n: procs[n].share(t_bots, t_stop) for n in procs}
    peaks = {n: procs[n].peak(t_bots, t_stop) for n in procs}
    stop_sampling.set()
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
        figures.append(out.strip())
    # Every bot at once, then the real player: each should end within a second.
    stopping = bots + ([("kalvor", kalvor)] if a.kalvor else [])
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
            figures.append("%s ended %.1f s after SIGTERM" % (name, time.monotonic() - t_term))
    last_screen = term.screen("server")
    term.keys("server", "Escape", "x")
    try:
        code, sig = term.exit_status("server", 10)
        ends["server"] = code if sig is None else "by signal %d" % sig
    except Failure:
        ends["server"] = "did not quit on Alt+X"
    follower.stop.set()
    follower.join()

    # ---- Figures.
    recs = follower.snapshot()
    count, size, problems = check_file(swp, tools["kalvor-swap"])
    print("run: %d bots%s in %d processes, %d deals asked, %s; %.0f s with the bots"
          % (a.bots, " and one real player" if a.kalvor else "", len(plan), a.deals,
             "all played" if complete else "NOT all played (timed out or a program died)",
             t_stop - t_bots))
    for c in bot_cmds:
        print("bots: " + c + ("" if a.waves == 1 else "   (one wave every %g s)" % a.wave_gap))
    for n, p in procs.items():
        if n == "latency_probe":
            state = "ran its span"
        else:
            state = "alive at the end" if alive[n] else "DIED"
        code = ends.get(n, "-")
        print("  %-14s pid %-7d %s, exit %s" % (n, p.pid, state, code))
    for k in range(len(bots)):
        err = open(os.path.join(scratch, "bot%d.err" % k), "rb").read().decode(errors="replace")
        if err.strip():
            print("  %s stderr: %s" % (bots[k][0], err.strip()[:500]))
    if "Swap File Wrong." in last_screen:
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
    for k in range(len(bots)):
        lines = open(os.path.join(scratch, "bot%d.log" % k), "rb").read().decode(
            errors="replace").splitlines()
        print("%s's deal lines:" % bots[k][0])
        for ln in lines:
            print("  " + ln)

    for line in real_player_report(an):
        print(line)

    print("CPU with the bots, over %.0f s (share of one core; peak over 10 s):" % (t_stop - t_bots))
    total = 0.0
    for n in procs:
        cpu, share = load_cpu[n]
        total += share
        print("  %-14s %6.2f %%  (%.1f s of CPU; peak %.2f %%)" % (n, 100 * share, cpu, 100 * peaks[n]))
    print("  %-14s %6.2f %% of one core, %.2f %% of the 2 cores" % ("total", 100 * total, 50 * total))
    for f in figures:
        print(f)
    ended_badly = [n for n, c in ends.items() if n != "latency_probe" and c not in (0, "0")]
    if ended_badly:
        print("ended badly: " + ", ".join("%s (%s)" % (n, ends[n]) for n in ended_badly))
    if a.expect_all and misses:
        print("not every player kept pace: " + "; ".join(misses))
    # The same figures for scripts (bench/figures.sh), one a line.
    for line in figure_lines(an):
        print(line)
    print("figure cpu_total_percent_of_one_core %.2f" % (100 * total))
    for f in figures:
        probe = re.search(r"^send-to-poll:.* median ([0-9.]+) .* max ([0-9.]+) ", f, re.M)
        if probe:
            print("figure send_to_poll_median_ms %s" % probe.group(1))
            print("figure send_to_poll_most_ms %s" % probe.group(2))
    bad = problems or not all(alive.values()) or not complete or ended_badly or \
        (a.expect_all and misses)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
