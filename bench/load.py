#!/usr/bin/env python3
"""The game under a full room, measured. bench/load.sh runs this file; see its options there.

In a scratch directory: the server in a terminal (tmux), optionally one real player's program
(kalvor) in a window on a private X display (Xvfb), then BOTS players from kalvor-bot and the
send-to-poll latency probe, for DEALS deals. Every program is sampled once a second from
/proc/PID/stat. The swap file is followed as it grows, and every record is stamped with the
moment it was first seen; at the end the whole file is checked record by record.
"""

import argparse
import bisect
import contextlib
import os
import re
import shutil
import signal
import statistics
import subprocess
import sys
import tempfile
import threading
import time

TICKS_PER_SECOND = 1193182.0 / 65536.0
RECORD = re.compile(
    rb"\x01\x02([^\x00-\x05,]{0,10})\x03([^\x00-\x05,]{0,10})\x04([^\x00-\x05]{0,100})\x05")
HZ = os.sysconf("SC_CLK_TCK")


def fail(msg):
    print("load: " + msg, file=sys.stderr)
    sys.exit(1)


def parse_args():
    here = os.path.dirname(os.path.abspath(__file__))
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
    p.add_argument("--keep", action="store_true", help="keep the scratch directory")
    a = p.parse_args()
    a.bin = os.path.abspath(a.bin)
    return a


class Proc:
    """A program under watch: CPU from /proc/PID/stat, and whether it is still alive."""

    def __init__(self, name, pid):
        self.name, self.pid = name, pid
        self.samples = []  # (monotonic time, cpu ticks, wake-ups)
        self.died_at = None

    def cpu_ticks(self):
        try:
            with open("/proc/%d/stat" % self.pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
        except (FileNotFoundError, ProcessLookupError):
            return None
        if fields[0] in ("Z", "X"):
            return None
        return int(fields[11]) + int(fields[12])

    def wakeups(self):
        """Voluntary context switches of its main thread: how often it went to sleep."""
        try:
            with open("/proc/%d/status" % self.pid) as f:
                for line in f:
                    if line.startswith("voluntary_ctxt_switches:"):
                        return int(line.split()[1])
        except (FileNotFoundError, ProcessLookupError):
            pass
        return 0

    def sample(self):
        t = time.monotonic()
        c = self.cpu_ticks()
        if c is None:
            if self.died_at is None:
                self.died_at = t
            return
        self.samples.append((t, c, self.wakeups()))

    def share(self, t0, t1):
        """CPU seconds and share of one core between the samples nearest t0 and t1."""
        s = [x for x in self.samples if t0 - 0.01 <= x[0] <= t1 + 0.01]
        if len(s) < 2:
            return 0.0, 0.0
        cpu = (s[-1][1] - s[0][1]) / HZ
        return cpu, cpu / (s[-1][0] - s[0][0])

    def wakeups_per_second(self, t0, t1):
        s = [x for x in self.samples if t0 - 0.01 <= x[0] <= t1 + 0.01]
        if len(s) < 2:
            return 0.0
        return (s[-1][2] - s[0][2]) / (s[-1][0] - s[0][0])

    def peak(self, t0, t1, window=10.0):
        """Highest share of a core over any `window` seconds between t0 and t1."""
        s = [x for x in self.samples if t0 - 0.01 <= x[0] <= t1 + 0.01]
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
        pos, got = 0, []
        while True:
            start = self.buf.find(b"\x01\x02", pos)
            if start < 0:
                pos = len(self.buf)
                break
            m = RECORD.match(self.buf, start)
            if m:
                got.append((t, self.base + start, m.group(1), m.group(2), m.group(3)))
                pos = m.end()
                continue
            if self.buf.find(b"\x05", start) < 0:
                pos = start  # still being written
                break
            pos = start + 1  # damaged: the final check reports it
        self.base += pos
        self.buf = self.buf[pos:]
        with self.lock:
            self.records.extend(got)

    def snapshot(self):
        with self.lock:
            return list(self.records)


LATECOMER = b"latecomer"  # the login beyond a full table


def append_record(path, sender, recipient, body):
    """One record, appended in one write as the programs append."""
    fd = os.open(path, os.O_WRONLY | os.O_APPEND)
    try:
        os.write(fd, b"\x01\x02" + sender + b"\x03" + recipient + b"\x04" + body + b"\x05")
    finally:
        os.close(fd)


def judged_in_own_deal(recs, records_before, bot_count, kalvor):
    """Every record to SERVER paired with its reply (the server answers them in the order they
    were written, one reply each), by file offset against the deal broadcasts. Prints the waits
    and the misses; returns the list of what a full room must never see."""
    g_offsets = [r[1] for r in recs if r[2] == b"SERVER" and r[3] == b"ALL" and r[4][:1] == b"g"]
    asked = [r for r in recs if r[3] == b"SERVER" and r[2] != b"$$$$$$$"]
    replies = [r for r in recs if r[2] == b"SERVER" and r[3] not in (b"ALL", b"$$$$$$$")]
    start = recs[records_before][1] if records_before < len(recs) else 0
    pairs = [(q, r) for q, r in zip(asked, replies) if q[1] >= start]
    deal = lambda rec: bisect.bisect_right(g_offsets, rec[1])  # noqa: E731
    misses = []
    for kind, label in ((b"e", "roll-call answers"), (b"f", "answers")):
        mine = [(q, r) for q, r in pairs if q[4][:1] == kind]
        if not mine:
            continue
        waits = sorted(r[0] - q[0] for q, r in mine)
        late = sum(1 for q, r in mine if deal(r) != deal(q))
        print("%s: %d judged, from the send to the verdict median %.2f s, most %.2f s; %d judged "
              "in a later deal than the one they were sent in"
              % (label, len(mine), statistics.median(waits), waits[-1], late))
        if late:
            misses.append("%d %s judged in a later deal" % (late, label))
    forgot = [r for q, r in pairs if r[4][:1] == b"r"]
    if forgot:
        misses.append('%d players told "r" (dropped)' % len(forgot))
    give_up = 72 / TICKS_PER_SECOND
    slow = [q for q, r in pairs if q[4][:1] == b"o" and r[0] - q[0] > give_up]
    if slow:
        misses.append("%d logins answered later than 72 ticks" % len(slow))
    refused = [r for q, r in pairs if q[4][:1] == b"o" and q[2] != LATECOMER
               and r[4][:1] != b"q"]
    if refused:
        misses.append("%d logins refused" % len(refused))
    late_login = [r for q, r in pairs if q[2] == LATECOMER]
    if late_login:
        said = {b"y": 'told "Server is full." (y)', b"q": "let in (q)", b"p": "told the name is used"}
        print("a login beyond the %d players: %s" % (bot_count, said.get(
            late_login[0][4][:1], repr(late_login[0][4]))))
        if late_login[0][4][:1] != b"y":
            misses.append("the login beyond a full table was not refused")
    # Players kept at every deal start once everybody was in.
    logged = [r for q, r in pairs if q[4][:1] == b"o" and q[2] != LATECOMER and r[4][:1] == b"q"]
    everybody = bot_count + (1 if kalvor else 0)
    if logged:
        all_in = max(r[1] for r in logged)
        kept = [r[4][5] - 0x30 for r in recs if r[2] == b"SERVER" and r[3] == b"ALL"
                and r[4][:1] == b"g" and r[1] > all_in]
        print("players kept at each deal start once all %d were in: %s"
              % (everybody, " ".join(map(str, kept)) or "(no deal started since)"))
        if not kept or any(k != everybody for k in kept):
            misses.append("a deal start kept fewer than all %d players" % everybody)
    return misses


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
    sock = os.path.join(scratch, "tmux.socket")
    children = []  # Popen objects we started
    procs = {}
    stop_sampling = threading.Event()

    def tmux(*args, check=True):
        return subprocess.run(["tmux", "-S", sock, "-f", "/dev/null"] + list(args),
                              capture_output=True, text=True, check=check).stdout

    def screen():
        return tmux("capture-pane", "-p", "-t", "load", check=False)

    def wait_until(what, cond, timeout=20.0):
        t_end = time.monotonic() + timeout
        while time.monotonic() < t_end:
            if cond():
                return
            time.sleep(0.1)
        fail("timed out waiting for " + what + "\n" + screen())

    def cleanup():
        stop_sampling.set()
        for c in children:
            if c.poll() is None:
                c.kill()
                c.wait()
        subprocess.run(["tmux", "-S", sock, "kill-server"], capture_output=True)
        if a.keep:
            print("scratch directory kept: " + scratch)
        else:
            shutil.rmtree(scratch, ignore_errors=True)

    try:
        dirs = (game, game)  # where the server runs, where the players run
        if a.sshfs:
            sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
            from sshfs_room import sshfs_room
            data, m1, m2 = room.enter_context(sshfs_room(a.bin))
            dirs, swp = (str(m1), str(m2)), os.path.join(str(data), "kalvor.swp")
        return run(a, tools, pin, scratch, dirs, swp, tmux, screen, wait_until, children, procs,
                   stop_sampling)
    finally:
        cleanup()  # every program first: they work in the mounts
        room.close()


def run(a, tools, pin, scratch, dirs, swp, tmux, screen, wait_until, children, procs,
        stop_sampling):
    server_dir, player_dir = dirs
    print("machine: %d CPUs seen (nproc), game pinned to %s; load average before: %s"
          % (os.cpu_count(), a.cpus or "none", open("/proc/loadavg").read().split()[0]))

    # ---- The server, in a terminal.
    cmd = "cd '%s' && exec %s env LANG=C.UTF-8 '%s'" % (server_dir, " ".join(pin), tools["server"])
    tmux("new-session", "-d", "-s", "load", "-x", "80", "-y", "25", cmd, ";",
         "set-option", "-t", "load", "remain-on-exit", "on")
    procs["server"] = Proc("server", int(tmux("display-message", "-p", "-t", "load",
                                              "#{pane_pid}").strip()))
    wait_until('"NoAnswer(Y/N)"', lambda: "NoAnswer(Y/N)" in screen())
    tmux("send-keys", "-t", "load", "n")
    wait_until('"Limit Time:"', lambda: "Limit Time:" in screen())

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
        display_file = os.path.join(scratch, "display")
        with open(display_file, "w") as df:
            xvfb = subprocess.Popen(pin + ["Xvfb", "-displayfd", str(df.fileno()), "-screen", "0",
                                           "1280x1024x24", "-nolisten", "tcp"],
                                    pass_fds=(df.fileno(),), stdout=subprocess.DEVNULL,
                                    stderr=subprocess.DEVNULL)
        children.append(xvfb)
        wait_until("Xvfb", lambda: os.path.getsize(display_file) > 0)
        env = dict(os.environ, DISPLAY=":" + open(display_file).read().strip(),
                   SDL_AUDIODRIVER="dummy")
        env.pop("WAYLAND_DISPLAY", None)
        procs["Xvfb"] = Proc("Xvfb", xvfb.pid)
        kerr = open(os.path.join(scratch, "kalvor.err"), "wb")
        kalvor = subprocess.Popen(pin + [tools["kalvor"]], cwd=player_dir, env=env,
                                  stdout=subprocess.DEVNULL, stderr=kerr)
        children.append(kalvor)
        procs["kalvor"] = Proc("kalvor", kalvor.pid)

        def xdo(*args):
            return subprocess.run(["xdotool"] + list(args), env=env, capture_output=True,
                                  text=True).stdout

        wait_until("the window", lambda: xdo("search", "--name", "^Kalvor$").strip() != "")
        xdo("windowfocus", "--sync", xdo("search", "--name", "^Kalvor$").split()[0])

        def sent(sender, body):
            return any(r[2] == sender and r[4] == body for r in follower.snapshot())

        # Keys typed before the login dialog clears the keyboard are lost: type until it asks.
        for _ in range(20):
            xdo("type", "--delay", "40", "human")
            xdo("key", "Return")
            t_end = time.monotonic() + 2
            while time.monotonic() < t_end and not sent(b"human", b"o"):
                time.sleep(0.1)
            if sent(b"human", b"o"):
                break
            xdo("key", *(["BackSpace"] * 10))
        wait_until("the real player's login", lambda: any(
            r[2] == b"SERVER" and r[3] == b"human" and r[4][:1] == b"q"
            for r in follower.snapshot()))
        time.sleep(3)  # "Successful!", its tune and the pause; then the waiting deal ends
        if a.idle > 0:
            idle_span("the real player in the game, alone:", ["kalvor", "server", "Xvfb"])

    # ---- The bots, in one or more waves, and the latency probe.
    records_before = len(follower.snapshot())
    t_bots = time.monotonic()
    bots, bot_cmds = [], []
    sizes = [a.bots // a.waves + (1 if k < a.bots % a.waves else 0) for k in range(a.waves)]

    def start_wave(k):
        name = "kalvor-bot" if a.waves == 1 else "kalvor-bot/%d" % (k + 1)
        cmd = [tools["kalvor-bot"], str(sizes[k]), "--wrong", str(a.wrong),
               "--seed", str(a.seed + k)] + ([] if a.no_chat else ["--chat"]) + \
            (["--think", str(a.think)] if a.think else [])
        if a.waves > 1:
            cmd += ["--name", "w%db" % (k + 1)]
        log = open(os.path.join(scratch, "bot%d.log" % k), "wb")
        err = open(os.path.join(scratch, "bot%d.err" % k), "wb")
        bot = subprocess.Popen(pin + cmd, cwd=player_dir, stdout=log, stderr=err)
        children.append(bot)
        bots.append((name, bot))
        bot_cmds.append(" ".join(cmd))
        procs[name] = Proc(name, bot.pid)

    start_wave(0)
    probe = None
    if a.latency:
        span = max(10, (a.waves - 1) * a.wave_gap + a.deals * 62)
        probe = subprocess.Popen(pin + [tools["latency_probe"], str(a.latency), str(span)],
                                 cwd=player_dir, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                                 text=True)
        children.append(probe)
        procs["latency_probe"] = Proc("latency_probe", probe.pid)

    def deals_started(since):
        return [r for r in follower.snapshot()[records_before:]
                if r[0] >= since and r[2] == b"SERVER" and r[3] == b"ALL" and r[4][:1] == b"g"]

    # D deals are over when the (D+1)-th deal after the last wave came has started.
    t_last = t_bots
    t_end = t_bots + (a.waves - 1) * a.wave_gap + a.deals * 90 + 120
    latecomer_sent = a.bots < 200  # with a full table, one more login once everybody is in
    while time.monotonic() < t_end:
        if len(bots) < a.waves and time.monotonic() >= t_bots + len(bots) * a.wave_gap:
            t_last = time.monotonic()
            start_wave(len(bots))
        if not latecomer_sent and len(bots) == a.waves and len(deals_started(t_last)) >= 2:
            append_record(swp, LATECOMER, b"SERVER", b"o")
            latecomer_sent = True
        if len(bots) == a.waves and len(deals_started(t_last)) >= a.deals + 1:
            break
        if any(p.died_at for n, p in procs.items() if n != "latency_probe"):
            break
        time.sleep(0.5)
    time.sleep(1.5)  # a last sample of every program
    t_stop = time.monotonic()
    complete = len(bots) == a.waves and len(deals_started(t_last)) >= a.deals + 1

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
    for name, bot in bots:
        bot.send_signal(signal.SIGTERM)
        ends[name] = bot.wait(timeout=10)
    if a.kalvor:
        kalvor.send_signal(signal.SIGTERM)
        ends["kalvor"] = kalvor.wait(timeout=10)
    last_screen = screen()
    tmux("send-keys", "-t", "load", "Escape", "x")
    try:
        wait_until("the server to quit", lambda: tmux(
            "display-message", "-p", "-t", "load", "#{pane_dead}", check=False).strip() == "1", 10)
        # tmux may mark the pane dead (its terminal closed) before it has reaped the program;
        # a zombie's wait status is in the last field of its /proc/PID/stat.
        status = sig = ""
        for _ in range(50):
            status, sig = (tmux("display-message", "-p", "-t", "load",
                                "#{pane_dead_status}|#{pane_dead_signal}").strip().split("|")
                           + [""])[:2]
            if status or sig:
                break
            try:
                with open("/proc/%d/stat" % procs["server"].pid) as f:
                    fields = f.read().rsplit(")", 1)[1].split()
                if fields[0] == "Z" and len(fields) >= 50:
                    wait_status = int(fields[-1])
                    status, sig = (str(wait_status >> 8), "") if wait_status & 0x7F == 0 else \
                        ("", str(wait_status & 0x7F))
                    break
            except FileNotFoundError:
                pass
            time.sleep(0.1)
        ends["server"] = status if status else "by signal %s" % sig if sig else "unknown"
    except SystemExit:
        ends["server"] = "did not quit on Alt+X"
    follower.stop.set()
    follower.join()

    # ---- Figures.
    recs = follower.snapshot()
    run_recs = recs[records_before:]
    count, size, problems = check_file(swp, tools["kalvor-swap"])
    print("run: %d bots%s, %d deals asked, %s; %.0f s with the bots"
          % (a.bots, " and one real player" if a.kalvor else "", a.deals,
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

    # Deals and the server's pace, from the moments the records were seen.
    gs = [i for i, r in enumerate(run_recs) if r[2] == b"SERVER" and r[3] == b"ALL"
          and r[4][:1] == b"g"]
    # The server handles the records addressed to it in the order they were written, and answers
    # each (o, e, f, w) with one reply: the k-th reply answers the k-th record written to it.
    asked = [r[0] for r in recs if r[3] == b"SERVER" and r[2] != b"$$$$$$$"]
    asked_kind = [r[4][:1] for r in recs if r[3] == b"SERVER" and r[2] != b"$$$$$$$"]
    login_waits = []
    deal_starts = [r[0] for r in recs if r[2] == b"SERVER" and r[3] == b"ALL" and r[4][:1] == b"g"]
    wait_of, late_of = {}, {}
    k = 0
    for i, r in enumerate(recs):
        if r[2] == b"SERVER" and r[3] not in (b"ALL", b"$$$$$$$"):
            if k < len(asked):
                wait_of[i - records_before] = r[0] - asked[k]
                if asked_kind[k] == b"o" and i >= records_before:
                    login_waits.append(r[0] - asked[k])
                # A verdict on an answer written before this deal began: judged against the
                # numbers of a deal the player was not answering.
                late_of[i - records_before] = (r[4][:1] in (b"k", b"l") and bisect.bisect_right(
                    deal_starts, asked[k]) < bisect.bisect_right(deal_starts, r[0]))
            k += 1
    print("deals (times in seconds from the bots' start; handled = the server's replies; wait = "
          "from a record to SERVER to its reply, median and most; verdicts: on answers, late: on "
          "answers written in an earlier deal; r: players told they were dropped):")
    print("  deal  start  answering  kept  handled  /s answering  written to SERVER  waiting at start"
          "   wait median   most  verdicts  late    r")
    written = handled = 0
    per_deal = []
    marker = 0
    for k, gi in enumerate(gs):
        for r in run_recs[marker:gi]:
            written += r[3] == b"SERVER"
            handled += r[2] == b"SERVER" and r[3] != b"ALL"
        marker = gi
        waiting = written - handled
        end_i = gs[k + 1] if k + 1 < len(gs) else None
        if end_i is None:
            print("  %4d %6.1f  (started: players kept %d, %d records waiting for the server)"
                  % (k + 1, run_recs[gi][0] - t_bots, run_recs[gi][4][5] - 0x30, waiting))
            break
        span = run_recs[gi:end_i]
        v = [r for r in span if r[2] == b"SERVER" and r[3] == b"ALL" and r[4][:1] == b"v"]
        t_v = v[0][0] if v else span[-1][0]
        replies = [r for r in span if r[2] == b"SERVER" and r[3] != b"ALL"]
        in_answering = [r for r in replies if r[0] <= t_v]
        to_server = sum(1 for r in span if r[3] == b"SERVER")
        answering = t_v - run_recs[gi][0]
        rate = len(in_answering) / answering if answering > 0 else 0
        kept = run_recs[gi][4][5] - 0x30
        waits = sorted(wait_of[i] for i in range(gi, end_i) if i in wait_of)
        wait_text = ("%10.1f s %6.1f s" % (statistics.median(waits), waits[-1])) if waits else \
            "%21s" % ""
        verdicts = sum(1 for r in replies if r[4][:1] in (b"k", b"l"))
        late = sum(1 for i in range(gi, end_i) if late_of.get(i))
        forgot = sum(1 for r in replies if r[4][:1] == b"r")
        wait_text += "  %8d  %4d  %3d" % (verdicts, late, forgot)
        print("  %4d %6.1f  %7.1f s  %4d  %7d  %12.2f  %17d  %16d %s"
              % (k + 1, run_recs[gi][0] - t_bots, answering, kept, len(replies), rate, to_server,
                 waiting, wait_text))
        per_deal.append((len(replies), len(in_answering), answering))
    if per_deal:
        full = [h for h, _, ans in per_deal if ans >= 1080 / TICKS_PER_SECOND - 1]
        busy = sum(h for _, h, _ in per_deal) / max(1e-9, sum(ans for _, _, ans in per_deal))
        print("server's pace: %s; %.2f a second of answering time over all deals (one per 10 "
              "ticks is %.2f)"
              % ("%.1f records a deal that ran its full time (%d such deals; most %d)"
                 % (statistics.mean(full), len(full), max(full)) if full
                 else "no deal ran its full time", busy, TICKS_PER_SECOND / 10))
    if len(gs) >= 2:
        span = run_recs[gs[0]:gs[-1]]
        replies = sum(1 for r in span if r[2] == b"SERVER" and r[3] != b"ALL")
        secs = run_recs[gs[-1]][0] - run_recs[gs[0]][0]
        print("  over all %d whole deals, pauses included: %.2f records a second"
              % (len(gs) - 1, replies / secs))
    if login_waits:
        login_waits.sort()
        give_up = 72 / TICKS_PER_SECOND
        print("logins: %d answered, wait for the verdict median %.1f s, most %.1f s; %d of them "
              "later than the %.2f s (72 ticks) a player's program waits"
              % (len(login_waits), statistics.median(login_waits), login_waits[-1],
                 sum(1 for w in login_waits if w > give_up), give_up))
    # Gaps between replies while records were waiting: the poll period.
    times = [r[0] for r in run_recs if r[2] == b"SERVER" and r[3] != b"ALL"]
    gaps = [t1 - t0 for t0, t1 in zip(times, times[1:]) if t1 - t0 < 0.8]
    if len(gaps) > 10:
        gaps.sort()
        print("  time between replies in a busy stretch: median %.3f s, 5th percentile %.3f s "
              "(10 ticks are %.3f s)" % (statistics.median(gaps), gaps[len(gaps) // 20],
                                         10 / TICKS_PER_SECOND))

    misses = judged_in_own_deal(recs, records_before, a.bots, a.kalvor)

    # The bots' own view: one line per deal.
    for k in range(len(bots)):
        lines = open(os.path.join(scratch, "bot%d.log" % k), "rb").read().decode(
            errors="replace").splitlines()
        print("%s's deal lines:" % bots[k][0])
        for ln in lines:
            print("  " + ln)

    if a.kalvor:
        mine = [r for r in run_recs if r[3] == b"human" or r[2] == b"human"]
        rolls = sum(1 for r in mine if r[2] == b"human" and r[4] == b"e")
        stand = sum(1 for r in mine if r[3] == b"human" and r[4][:1] == b"h")
        forgot = sum(1 for r in mine if r[3] == b"human" and r[4][:1] == b"r")
        print("the real player: %d roll-call answers sent, %d standings back, %s"
              % (rolls, stand, "dropped (told \"r\")" if forgot else "never dropped"))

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
    bad = problems or not all(alive.values()) or not complete or ended_badly or \
        (a.expect_all and misses)
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
