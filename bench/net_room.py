#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A classroom's network, built on this machine, and the game on it at several round trips.

For each round trip: network namespaces for a "host" and MOUNTS+1 "student" machines, each
student linked to the host (a veth pair on a bridge for the shortest round trip; for the others a
vde_switch in each machine and a wirefilter between each student's switch and the host's, which
delays the link both ways, since netem is not in every kernel; --netem uses netem on the veth
pairs instead). The host runs sshd holding the game directory; every student mounts it with
sshfs and the options docs/running.md gives (-o direct_io,attr_timeout=0), the mount made in this
machine's file system and its ssh in the student's namespace. Then:

- one poll of the server with 10, 50 and 200 records waiting, on the server's mount (poll_cost:
  the server's own code), beside one open and one read of the same bytes on that mount;
- the game (bench/load.py): the server on the first student's mount, BOTS players from kalvor-bot
  in MOUNTS processes, one on each of the other mounts (--per-process N: processes of N players,
  taking the mounts in turn, for a build whose bots run behind); once in waves (a mount's players
  every --wave-gap seconds) and once all at once. The swap file is followed on the host's disk.

Prints a table of the figures: the round trip measured (TCP, median), the poll of 200 and the
open+read, and for each run the logins (all answered within the player's 72 ticks?), the answers
judged in their own deal, the wait from an answer to its verdict, the roll calls, and the players
kept at each deal. Each run's whole report is kept in the output directory.

    bench/net_room.py [--bin DIR] [--rtt 0.1,1,3,7] [--bots 199] [--mounts 10] [--deals 2]
                      [--modes waves,once] [--wave-gap 3] [--think S] [--kalvor] [--rounds 5]
                      [--per-process N] [--cpus LIST] [--loss PCT] [--netem] [--out DIR]
                      [--check]

Needs root (network namespaces, FUSE mounts), iproute2, nsenter, sshd, sshfs, FUSE and, without
--netem, vde_switch and wirefilter (Debian: vde2). Where a namespace cannot be made it says why
and exits 77. --check is the short form for the test command: one round trip (the first of
--rtt), 20 players in 4 processes, two deals, all at once; it fails unless every login is
answered within 72 ticks, every answer is judged in its own deal and every player is kept.
About 8 minutes a round trip with the defaults; the addresses are 10.77.19.0/24 inside the
namespaces only. Run it with the tests' Python path: . bench/python_path.sh first."""

import argparse
import contextlib
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
from pathlib import Path

import sshfs_game
from kalvor_system import Failure, Skip
from test_scope import end_processes, netns_name, unmount_netns_dir

HERE = Path(__file__).resolve().parent

SKIP = 77
SUBNET = "10.77.19"
HOST_IP = SUBNET + ".1"
ECHO_PORT = 7919


def student_ip(i):
    return "%s.%d" % (SUBNET, 10 + i)


class Skipped(Exception):
    pass


def run(*argv, check=True, timeout=30):
    r = subprocess.run([str(a) for a in argv], capture_output=True, text=True, timeout=timeout)
    if check and r.returncode != 0:
        raise Failure("%s: %s" % (" ".join(map(str, argv)), (r.stderr or r.stdout).strip()))
    return r


def can_make_namespaces():
    """Why this machine cannot build the room, or None."""
    if os.geteuid() != 0:
        return "not root: network namespaces and FUSE mounts need root"
    for tool in ("ip", "nsenter", "sshfs", "ssh", "ssh-keygen", "tmux"):
        if shutil.which(tool) is None:
            return "%s is not installed (tools/install-deps.sh --tests)" % tool
    if not os.path.exists("/dev/fuse"):
        return "no /dev/fuse: FUSE is not available here"
    name = netns_name("probe")
    r = run("ip", "netns", "add", name, check=False)
    if r.returncode != 0:
        return "ip netns add failed: %s" % r.stderr.strip()
    try:
        r = run("ip", "-n", name, "link", "add", "p0", "type", "veth", "peer", "name", "p1",
                check=False)
        if r.returncode != 0:
            return "no veth pair in a namespace: %s" % r.stderr.strip()
    finally:
        run("ip", "netns", "del", name, check=False)
    return None


def netem_works():
    """None when netem can delay a link here, else why not."""
    if shutil.which("tc") is None:
        return "tc is not installed (Debian: iproute2)"
    name = netns_name("probe")
    run("ip", "netns", "add", name)
    try:
        r = run("ip", "netns", "exec", name, "tc", "qdisc", "add", "dev", "lo", "root", "netem",
                "delay", "1ms", check=False)
        return None if r.returncode == 0 else (r.stderr.strip() or "tc failed")
    finally:
        run("ip", "netns", "del", name, check=False)


ECHO = r"""
import socket, statistics, sys, time
mode, host, port = sys.argv[1], sys.argv[2], int(sys.argv[3])
if mode == "serve":
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    s.bind((host, port)); s.listen(4); s.settimeout(30)
    for _ in range(int(sys.argv[4])):
        c, _ = s.accept(); c.settimeout(30)
        c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        while True:
            d = c.recv(64)
            if not d: break
            c.sendall(d)
        c.close()
else:
    c = socket.create_connection((host, port), timeout=10)
    c.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
    times = []
    for _ in range(int(sys.argv[4])):
        t = time.perf_counter(); c.sendall(b"x"); c.recv(64)
        times.append(time.perf_counter() - t)
        time.sleep(0.005)
    print(1000 * statistics.median(times[3:]))
"""


class Room:
    """The namespaces, links, sshd and mounts for one round trip; close() takes it all down."""

    def __init__(self, work, bindir, mounts, rtt, netem, loss=0.0):
        self.work, self.mounts, self.rtt, self.netem, self.loss = work, mounts, rtt, netem, loss
        self.tag = netns_name("")
        self.host = self.tag + "h"
        self.students = ["%ss%d" % (self.tag, i) for i in range(mounts + 1)]
        self.pidfiles = []  # vde_switch and wirefilter daemons
        self.filter_pids = []
        self.delay_arg = None
        self.ssh = None
        self.mounted = []
        self.data = work / "shared"
        self.data.mkdir()
        (self.data / "poll").mkdir()
        try:
            self._build(bindir)
        except BaseException:
            self.close()
            raise

    def nsenter(self, ns):
        return ["nsenter", "--net=/run/netns/" + ns]

    def _build(self, bindir):
        for ns in [self.host] + self.students:
            run("ip", "netns", "add", ns)
            run("ip", "-n", ns, "link", "set", "lo", "up")
        if (self.rtt <= 0.15 and not self.loss) or self.netem:
            self._veths()
        else:
            self._vde()
        self.measured = self.round_trip()
        if not self.netem and (self.rtt > 0.15 or self.loss):
            self._calibrate()
        sshd = sshfs_game.find_sshd()
        self.ssh = sshfs_game.SshServer(sshd, self.work, HOST_IP, self.nsenter(self.host))
        for i, ns in enumerate(self.students):
            at = self.work / ("m%d" % i)
            at.mkdir()
            sshfs_game.mount(self.ssh, self.data, at, sshfs_game.GAME_OPTIONS, self.nsenter(ns))
            self.mounted.append(at)

    def _veths(self):
        run("ip", "-n", self.host, "link", "add", "br0", "type", "bridge")
        run("ip", "-n", self.host, "addr", "add", HOST_IP + "/24", "dev", "br0")
        run("ip", "-n", self.host, "link", "set", "br0", "up")
        for i, ns in enumerate(self.students):
            v = "v%d" % i
            run("ip", "-n", self.host, "link", "add", v, "type", "veth", "peer", "name", "eth0",
                "netns", ns)
            run("ip", "-n", self.host, "link", "set", v, "master", "br0", "up")
            run("ip", "-n", ns, "addr", "add", student_ip(i) + "/24", "dev", "eth0")
            run("ip", "-n", ns, "link", "set", "eth0", "up")
            if self.netem:
                half = "%.3fms" % (self.rtt / 2)
                run("ip", "netns", "exec", self.host, "tc", "qdisc", "add", "dev", v, "root",
                    "netem", "delay", half)
                run("ip", "netns", "exec", ns, "tc", "qdisc", "add", "dev", "eth0", "root",
                    "netem", "delay", half)

    def _daemon(self, argv, name, ns=None):
        pidfile = self.work / (name + ".pid")
        prefix = self.nsenter(ns) if ns else []
        run(*prefix, *argv, "--pidfile" if argv[0] == "wirefilter" else "-p", pidfile)
        if pidfile not in self.pidfiles:  # a wirefilter started again writes the same file
            self.pidfiles.append(pidfile)
        for _ in range(50):
            if pidfile.exists() and pidfile.read_text().strip():
                return int(pidfile.read_text())
            time.sleep(0.05)
        raise Failure("%s did not start" % name)

    def _vde(self):
        for tool in ("vde_switch", "wirefilter"):
            if shutil.which(tool) is None:
                raise Skipped("%s is not installed (Debian: vde2; tools/install-deps.sh --tests)"
                              % tool)
        for ns, name, ip in [(self.host, "host", HOST_IP)] + [
                (ns, "s%d" % i, student_ip(i)) for i, ns in enumerate(self.students)]:
            self._daemon(["vde_switch", "-s", self.work / (name + ".sw"), "-t", "tap0", "-d"],
                         name + ".switch", ns)
            run("ip", "-n", ns, "addr", "add", ip + "/24", "dev", "tap0")
            run("ip", "-n", ns, "link", "set", "tap0", "up")
        self._filters(self.rtt / 2)

    def _filters(self, delay):
        for pid in self.filter_pids:
            with contextlib.suppress(ProcessLookupError):
                os.kill(pid, signal.SIGTERM)
        self.filter_pids = []
        self.delay_arg = delay
        for i in range(len(self.students)):
            self.filter_pids.append(self._daemon(
                ["wirefilter", "-v", "%s:%s" % (self.work / ("s%d.sw" % i),
                                                self.work / "host.sw"),
                 "-d", "%.2f" % delay] + (["-l", "%g" % self.loss] if self.loss else []) +
                ["--daemon"], "filter%d" % i))
        time.sleep(0.3)

    def _calibrate(self):
        """wirefilter's delay is coarse and not in proportion (its timers work in whole
        milliseconds): the delay is halved between bounds until the round trip measured is within
        10 % of the one asked for, and the closest one found is kept."""
        lo, hi = 0.0, self.rtt
        best = (abs(self.measured - self.rtt), self.delay_arg, self.measured)
        for _ in range(7):
            if best[0] <= 0.1 * self.rtt:
                break
            if self.measured < self.rtt:
                lo = self.delay_arg
            else:
                hi = self.delay_arg
            self._filters((lo + hi) / 2)
            self.measured = self.round_trip()
            best = min(best, (abs(self.measured - self.rtt), self.delay_arg, self.measured))
        if best[1] != self.delay_arg:
            self._filters(best[1])
            self.measured = self.round_trip()

    def round_trip(self, student=0, count=60):
        """Median TCP round trip from a student to the host, in ms."""
        server = subprocess.Popen(self.nsenter(self.host) + [
            sys.executable, "-c", ECHO, "serve", HOST_IP, str(ECHO_PORT), "1"])
        try:
            for _ in range(50):
                r = subprocess.run(self.nsenter(self.students[student]) + [
                    sys.executable, "-c", ECHO, "ask", HOST_IP, str(ECHO_PORT), str(count)],
                    capture_output=True, text=True, timeout=60)
                if r.returncode == 0:
                    return float(r.stdout)
                time.sleep(0.1)  # the echo server is not listening yet
            raise Failure("no round trip to the host: %s" % r.stderr.strip())
        finally:
            if server.poll() is None:
                server.kill()
            server.wait()

    def describe(self):
        if self.netem:
            how = "veth pairs, netem %.3f ms each way" % (self.rtt / 2)
        elif self.rtt <= 0.15:
            how = "veth pairs on a bridge, no delay added"
        else:
            how = "vde_switch in each machine, wirefilter -d %.2f%s between" % (
                self.delay_arg, " -l %g" % self.loss if self.loss else "")
        return "%d students and a host; %s; round trip %.3f ms (TCP, median)" % (
            len(self.students), how, self.measured)

    def close(self):
        for at in reversed(self.mounted):
            sshfs_game.unmount(at)
        self.mounted = []
        if self.ssh:
            self.ssh.stop()
            self.ssh = None
        for pidfile in self.pidfiles:
            with contextlib.suppress(OSError, ValueError):
                os.kill(int(pidfile.read_text()), signal.SIGTERM)
        self.pidfiles = []
        # An sshfs's ssh whose link went first waits on it for minutes: the room's own end them.
        end_processes(self.own_processes)
        for ns in [self.host] + self.students:
            run("ip", "netns", "del", ns, check=False)
        unmount_netns_dir()

    def own_processes(self):
        """Processes started for this room (their command lines name its directory)."""
        mine = str(self.work).encode()
        found = []
        for pid in filter(str.isdigit, os.listdir("/proc")):
            with contextlib.suppress(OSError):
                if int(pid) != os.getpid() and mine in Path("/proc/%s/cmdline" % pid).read_bytes():
                    found.append(int(pid))
        return found


def poll_cost(bindir, where, rounds):
    """{records: (poll median ms, most ms, open+read median ms)} from bench's poll_cost."""
    r = subprocess.run([str(bindir / "poll_cost"), str(rounds)], cwd=where, capture_output=True,
                       text=True, timeout=3600)
    if r.returncode != 0:
        raise Failure("poll_cost: " + r.stderr.strip())
    out = {}
    for m in re.finditer(r"(\d+) records: poll median +([0-9.]+) ms, most +([0-9.]+) ms;.*?"
                         r"open\+read of its bytes median +([0-9.]+) ms", r.stdout):
        out[int(m.group(1))] = tuple(float(m.group(k)) for k in (2, 3, 4))
    if 200 not in out:
        raise Failure("poll_cost printed no figure for 200 records:\n" + r.stdout)
    return out


def sshfs_pid(at):
    """The sshfs process serving the mount at `at`, or None."""
    for pid in filter(str.isdigit, os.listdir("/proc")):
        with contextlib.suppress(OSError):
            argv = Path("/proc/%s/cmdline" % pid).read_bytes().split(b"\0")
            if argv and argv[0].endswith(b"sshfs") and str(at).encode() in argv:
                return int(pid)
    return None


def idle_wire(bindir, room, seconds=8):
    """SFTP requests a poll that finds nothing costs on the server's mount: what sshfs writes to
    its ssh (strace: writes to a pipe or socket, not the replies to /dev/fuse) while idle_poll
    polls every 10 ticks, over the polls made meanwhile. None without strace or idle_poll."""
    pid = sshfs_pid(room.mounted[0])
    if pid is None or shutil.which("strace") is None:
        return None
    if not os.access(bindir / "idle_poll", os.X_OK):
        return None
    where = room.mounted[0] / "poll"
    poller = subprocess.Popen([str(bindir / "idle_poll"), str(seconds + 4)], cwd=where,
                              stdout=subprocess.PIPE, text=True)
    trace = room.work / "idle.strace"
    try:
        if poller.stdout.readline().strip() != "ready":
            raise Failure("idle_poll did not start")
        time.sleep(0.3)
        begun = time.monotonic()
        run("timeout", "-s", "INT", str(seconds), "strace", "-f", "-y", "-qq", "-o", trace,
            "-e", "trace=write,writev,sendmsg", "-p", pid, check=False, timeout=seconds + 10)
        took = time.monotonic() - begun
    finally:
        poller.wait(timeout=seconds + 20)
    sent = sum(1 for line in trace.read_text().splitlines()
               if "<pipe:" in line or "<socket:" in line or "<UNIX" in line)
    polls = took * 18.2065 / 10
    return sent / polls if polls > 0 else None


def load_run(a, room, mode, log):
    """bench/load.py in the room; the "figure" lines of its report and its exit code."""
    per = a.per_process or -(-a.bots // a.mounts)
    argv = [sys.executable, str(HERE / "load.py"), "--bin", str(a.bin), "--bots", str(a.bots),
            "--deals", str(a.deals), "--idle", "0", "--latency", "20" if a.probe else "0",
            "--cpus", a.cpus,
            "--per-process", str(per), "--server-dir", str(room.mounted[0]),
            "--watch", str(room.data / "kalvor.swp")]
    for at in room.mounted[1:]:
        argv += ["--player-dir", str(at)]
    if mode == "waves":
        argv += ["--waves", str(a.mounts), "--wave-gap", str(a.wave_gap)]
    if a.think:
        argv += ["--think", str(a.think)]
    if a.kalvor:
        argv.append("--kalvor")
    if a.check:
        argv.append("--expect-all")
    with contextlib.suppress(FileNotFoundError):
        (room.data / "kalvor.swp").unlink()  # every run in a new file
    with open(log, "w") as f:
        f.write("$ " + " ".join(argv) + "\n")
        f.flush()
        code = subprocess.run(argv, stdout=f, stderr=subprocess.STDOUT, timeout=3600).returncode
    text = Path(log).read_text()
    figures = dict(re.findall(r"^figure (\S+) (\S+)$", text, re.M))
    figures["ended_late"] = len(re.findall(r" ended [0-9.]+ s after SIGTERM$", text, re.M))
    return code, figures, text


def row_for(rtt, room, polls, mode, code, f):
    def g(name, default="?"):
        return f.get(name, default)
    p200 = polls.get(200, (0.0, 0.0, 0.0))
    logins = "%s, most %s s, %s late" % (g("logins_answered"), g("login_wait_most_s"),
                                         g("logins_later_than_72_ticks"))
    answers = "%s of %s" % (g("answers_in_own_deal"), g("answers_judged"))
    waits = "%s / %s s (%s in own deal)" % (
        g("answers_wait_median_s"), g("answers_wait_most_s"), g("answers_wait_most_in_own_deal_s"))
    rolls = "%s of %s, most %s s" % (g("roll_calls_in_own_deal"), g("roll_calls_judged"),
                                     g("roll_calls_wait_most_s"))
    kept = "%s of %s" % (g("kept_once_in_least"), g("everybody"))
    return [("%.1f" % rtt) if rtt >= 1 else "%.2f" % rtt, "%.2f" % room.measured,
            "%.0f ms (most %.0f)" % (p200[0], p200[1]), "%.1f ms" % p200[2],
            "%.1fx" % (p200[0] / p200[2]) if p200[2] > 0 else "-", mode, logins, answers, waits,
            rolls, kept, "ok" if code == 0 else "exit %d" % code]


HEAD = ["round trip asked, ms", "measured, ms", "server poll of 200", "open+read of its bytes",
        "poll / read", "players", "logins answered (most wait, later than 72 ticks)",
        "answers judged in own deal", "answer to verdict, median / most (most in own deal)",
        "roll calls in own deal", "kept at each deal (least)", "run"]


def table(rows):
    lines = ["| " + " | ".join(HEAD) + " |", "|" + "---|" * len(HEAD)]
    lines += ["| " + " | ".join(r) + " |" for r in rows]
    return "\n".join(lines)


def parse_args(argv=None):
    p = argparse.ArgumentParser(prog="bench/net_room.py", description=__doc__.split("\n")[0])
    p.add_argument("--bin", default=str(HERE.parent / "build" / "bin"))
    p.add_argument("--rtt", default="0.1,1,3,7", help="round trips in ms (default 0.1,1,3,7)")
    p.add_argument("--bots", type=int, default=199, help="players from kalvor-bot (default 199)")
    p.add_argument("--mounts", type=int, default=10,
                   help="student mounts for the players, one kalvor-bot process on each "
                        "(default 10); the server has one more")
    p.add_argument("--per-process", type=int, default=0,
                   help="players in one kalvor-bot process (default: BOTS/MOUNTS, one process a "
                        "mount); the processes take the mounts in turn")
    p.add_argument("--deals", type=int, default=2, help="deals once everybody is in (default 2)")
    p.add_argument("--modes", default="waves,once",
                   help="waves (one process every --wave-gap s), once (all at once), or both; "
                        "poll: only the poll's figures")
    p.add_argument("--wave-gap", type=float, default=3, help="seconds between waves (default 3)")
    p.add_argument("--think", type=int, default=0, help="kalvor-bot --think (default: none)")
    p.add_argument("--kalvor", action="store_true",
                   help="also one real player's program in a window (Xvfb) on a student mount")
    p.add_argument("--rounds", type=int, default=5, help="poll_cost's rounds (default 5)")
    p.add_argument("--cpus", default="",
                   help="CPUs the game's programs are pinned to (default: none; each student "
                        "has a machine of its own)")
    p.add_argument("--loss", type=float, default=0,
                   help="per cent of the packets each wirefilter drops, each way (default 0)")
    p.add_argument("--netem", action="store_true",
                   help="delay the veth pairs with netem instead of vde's wirefilter")
    p.add_argument("--out", help="directory for each run's report (default: a new one in /tmp)")
    p.add_argument("--check", action="store_true",
                   help="the short form for the test command: one round trip, 20 players in 4 "
                        "processes, two deals, all at once; fails unless everyone kept pace")
    a = p.parse_args(argv)
    a.bin = Path(a.bin).resolve()
    a.rtts = [float(x) for x in a.rtt.split(",") if x]
    a.modes = [m for m in a.modes.split(",") if m]
    if any(m not in ("waves", "once", "poll") for m in a.modes) or not a.modes:
        p.error("--modes takes waves, once or both, or poll (the poll's figures alone)")
    if a.check:
        a.rtts, a.bots, a.mounts, a.deals, a.modes, a.rounds = a.rtts[:1], 20, 4, 2, ["once"], 2
        a.think = a.think or 10
    return a


def main(argv=None):
    a = parse_args(argv)
    # poll_cost and latency_probe come with Google Benchmark: the check goes without them.
    needed = ("server", "kalvor-bot", "kalvor-swap") + (("kalvor",) if a.kalvor else ()) + \
        (() if a.check else ("latency_probe", "poll_cost"))
    for n in needed:
        if not os.access(a.bin / n, os.X_OK):
            print("net_room: no %s in %s (build it, or give --bin)" % (n, a.bin), file=sys.stderr)
            return 2 if not a.check else SKIP
    a.probe = os.access(a.bin / "latency_probe", os.X_OK)
    why = can_make_namespaces()
    if why:
        print("SKIP: the room cannot be built here: " + why)
        return SKIP
    netem = netem_works()
    if a.netem and netem:
        print("SKIP: --netem, but netem cannot delay a link here: " + netem)
        return SKIP
    print("delay: %s; netem here: %s" % ("netem" if a.netem else "vde_switch and wirefilter",
                                         "works" if not netem else "no (%s)" % netem))
    out = Path(a.out) if a.out else Path(tempfile.mkdtemp(prefix="kalvor-netroom-"))
    out.mkdir(parents=True, exist_ok=True)
    print("build: %s; reports in %s" % (a.bin, out))
    rows, bad = [], []
    for rtt in a.rtts:
        work = Path(tempfile.mkdtemp(prefix="kalvor-net-"))
        room = None
        try:
            room = Room(work, a.bin, a.mounts, rtt, a.netem, a.loss)
            print("round trip %.2g ms: %s" % (rtt, room.describe()), flush=True)
            polls = {}
            if os.access(a.bin / "poll_cost", os.X_OK):
                try:
                    polls = poll_cost(a.bin, room.mounted[0] / "poll", a.rounds)
                except Failure as e:  # the game is played all the same
                    print("  poll_cost: %s" % e, flush=True)
            for n, (median, most, read) in sorted(polls.items()):
                print("  poll of %3d records: median %.1f ms, most %.1f ms; one open+read of its "
                      "bytes %.2f ms" % (n, median, most, read), flush=True)
            wire = idle_wire(a.bin, room) if not a.check else None
            if wire is not None:
                print("  an idle poll: %.2f requests on the wire (sshfs to the host)" % wire,
                      flush=True)
            if a.modes == ["poll"]:
                rows.append(row_for(rtt, room, polls, "(poll only)", 0, {})[:5] +
                            ["(poll only)"] + ["-"] * (len(HEAD) - 6))
            for mode in [m for m in a.modes if m != "poll"]:
                log = out / ("rtt%g-%s.txt" % (rtt, mode))
                code, figures, text = load_run(a, room, mode, log)
                rows.append(row_for(rtt, room, polls, mode, code, figures))
                print("  " + " | ".join(rows[-1]) + "   (%s)" % log, flush=True)
                misses = re.search(r"^not every player kept pace: (.*)$", text, re.M)
                if code != 0:
                    bad.append("%g ms, %s: %s" % (rtt, mode, misses.group(1) if misses else
                                                  "load.py exit %d (see %s)" % (code, log)))
        except (Skipped, Skip) as e:
            print("SKIP: " + str(e))
            return SKIP
        except Failure as e:
            print("net_room: %g ms: %s" % (rtt, e), file=sys.stderr)
            bad.append("%g ms: %s" % (rtt, e))
        finally:
            if room:
                room.close()
            if not any(os.path.ismount(p) for p, _, _ in os.walk(work)):
                shutil.rmtree(work, ignore_errors=True)
    print()
    print(table(rows))
    (out / "table.md").write_text(table(rows) + "\n")
    if bad:
        print("not as it should be: " + "; ".join(bad))
        return 1
    if a.check and not a.out:
        shutil.rmtree(out, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
