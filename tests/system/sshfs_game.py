#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""The game on a real network file system: two sshfs mounts of one directory over loopback.

A private OpenSSH server on a free high port (its own host key, configuration and authorized key,
all in a scratch directory, run as the current user) serves the directory; it is mounted twice.
The server deals on the first mount; on the second play two kalvor-bot players and a scripted
player of this test (a wrong answer every deal, one chat line), and listen kalvor-swap follow
listeners on both mounts. The test waits for one whole deal with everybody in it and checks that
logins, deals, verdicts and chat all arrived, sends a storm of chat lines through both mounts
at once, that the file is the same through both mounts and
on the disk and holds nothing but whole records, that both listeners heard every record, and
that nobody died. The server leaves with Alt+X. Another scenario deletes the swap file while the
game runs, through each mount and on the host.

KALVOR_SSHFS_OPTIONS replaces the mount options the game needs (for trying others out)."""

import os
import shutil
import signal
import socket
import subprocess
import time

from kalvor_harness import (SWAP, Failure, Scenarios, ScriptedPlayer, Skip, Terminal, need_tools,
                            read_bytes, records, wait_for)
from kalvor_swap import (ALL, ANSWER, CHAT, DEAL, END_BODY, END_RECIPIENT, LOGIN, LOGIN_ACCEPTED,
                         LOST_LINE, NAME_TAKEN, POSSIBLE_ANSWER, RIGHT, ROLL_CALL, SERVER,
                         SERVER_FULL, STANDING, WRONG, chat, kind, only, read_deal, tiles)
from kalvor_system import (Cleanup, Game, bot_lines, bots, check_heard, dealing_server, dump,
                           followed, follower, need_programs, run_main, scratch)
from test_scope import descendants

SCENARIOS = Scenarios()

# What the game needs of an sshfs mount (see the README's operating notes): direct_io sends every
# record to the SFTP server in one piece (two mounts appending at once tear records apart without
# it) and lets a reader see what the other mount appended at its next poll; attr_timeout=0 makes
# the length a program takes as its read position at start the true one.
GAME_OPTIONS = "direct_io,attr_timeout=0"
SSH_OPTIONS = ("StrictHostKeyChecking=no,UserKnownHostsFile=/dev/null,BatchMode=yes,"
               "IdentitiesOnly=yes,LogLevel=ERROR,ConnectTimeout=10")
EVERYBODY = "SERVER,ALL,$$$$$$$,tester,sb1,sb2"
STORM = 600  # chat lines sent through each mount at once
HELLO = b"hello from the other mount"  # the tester's chat line


def find_sshd():
    for path in ("/usr/sbin/sshd", shutil_which("sshd")):
        if path and os.access(path, os.X_OK):
            return path
    raise Skip("sshd is not installed (Debian: openssh-server)")


def shutil_which(name):
    return shutil.which(name)


def check_fuse():
    if not os.path.exists("/dev/fuse"):
        raise Skip("no /dev/fuse: FUSE is not available here")
    if not os.access("/dev/fuse", os.R_OK | os.W_OK):
        raise Skip("/dev/fuse is not open to this user: FUSE mounts are not possible")
    if shutil_which("fusermount3") is None and shutil_which("fusermount") is None:
        raise Skip("fusermount is not installed (Debian: fuse3)")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class SshServer:
    """sshd in the foreground on 127.0.0.1, allowing only our own key, for the current user.
    `address` and `prefix` put it elsewhere: the address it listens on, and a command that runs
    it and its check (such as nsenter into a network namespace, for bench/net_room.py)."""

    def __init__(self, sshd, work, address="127.0.0.1", prefix=()):
        self.work = work
        self.address, self.prefix = address, list(prefix)
        self.key = work / "user_key"
        for key in ("host_key", "user_key"):
            subprocess.run(["ssh-keygen", "-q", "-t", "ed25519", "-N", "", "-f", str(work / key)],
                           check=True, capture_output=True, timeout=30)
        auth = work / "authorized_keys"
        auth.write_bytes((work / "user_key.pub").read_bytes())
        auth.chmod(0o600)
        if os.geteuid() == 0:
            # sshd started by root wants its privilege-separation directory.
            os.makedirs("/run/sshd", mode=0o755, exist_ok=True)
        self.proc = None
        for _ in range(5):  # another program may take the port between our look and sshd's
            self.port = free_port()
            (work / "sshd_config").write_text(
                f"Port {self.port}\nListenAddress {address}\nHostKey {work / 'host_key'}\n"
                f"AuthorizedKeysFile {auth}\nPidFile {work / 'sshd.pid'}\n"
                "PasswordAuthentication no\nKbdInteractiveAuthentication no\n"
                "PubkeyAuthentication yes\nUsePAM no\nStrictModes no\nPermitRootLogin yes\n"
                "Subsystem sftp internal-sftp\nLogLevel ERROR\n")
            log = open(work / "sshd.log", "ab")
            self.proc = subprocess.Popen([*self.prefix, sshd, "-D", "-e", "-f",
                                          str(work / "sshd_config")],
                                         stdout=log, stderr=log, stdin=subprocess.DEVNULL)
            if self.answers():
                return
            self.stop()
        log = read_bytes(work / "sshd.log").decode(errors="replace")
        raise Failure(f"sshd did not come up: {log}")

    def answers(self):
        deadline = time.monotonic() + 10
        while time.monotonic() < deadline and self.proc.poll() is None:
            options = sum((["-o", o] for o in SSH_OPTIONS.split(",")), [])
            r = subprocess.run([*self.prefix, "ssh", "-F", "/dev/null", "-p", str(self.port),
                                "-i", str(self.key), *options, self.address, "true"],
                               capture_output=True, timeout=20)
            if r.returncode == 0:
                return True
            time.sleep(0.2)
        return False

    def stop(self):
        """sshd and its sessions: a session outlives the listener, and one whose client went
        away with its network namespace would wait for it for ever."""
        if self.proc and self.proc.poll() is None:
            sessions = descendants(self.proc.pid)
            self.proc.terminate()
            self.proc.wait(10)
            for pid in sessions:
                try:
                    os.kill(pid, signal.SIGCONT)  # one a test stopped takes no SIGTERM
                    os.kill(pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass


def mount(ssh, remote, at, options, prefix=()):
    """`prefix`: a command that runs sshfs (and so its ssh), such as nsenter into a network
    namespace; the mount itself is made where this program is."""
    opts = f"IdentityFile={ssh.key},{SSH_OPTIONS}" + (f",{options}" if options else "")
    r = subprocess.run([*prefix, "sshfs", "-F", "/dev/null", "-p", str(ssh.port),
                        f"{ssh.address}:{remote}", str(at), "-o", opts],
                       capture_output=True, text=True, timeout=30)
    if r.returncode != 0:
        raise Failure(f"sshfs could not mount {remote} at {at}: {r.stderr.strip()}")
    wait_for(f"the mount at {at}", lambda: os.path.ismount(at), 10)


def unmount(at):
    if os.path.ismount(at):
        helper = shutil_which("fusermount3") or shutil_which("fusermount")
        r = subprocess.run([helper, "-u", str(at)], capture_output=True, timeout=30)
        if r.returncode != 0:
            subprocess.run([helper, "-u", "-z", str(at)], capture_output=True, timeout=30)


class Tester(ScriptedPlayer):
    """The scripted player on the second mount, as "tester": no refusal, and one chat line in its
    first deal, looked for through the other mount."""

    NAME = b"tester"

    def __init__(self, game_dir, other_mount):
        super().__init__(game_dir / SWAP, self.NAME)
        self.other = other_mount / SWAP  # where the chat line is looked for
        self.deals = 0
        self.chat_sent_at = None
        self.chat_seen_after = None

    def refused(self, body):
        if body in (only(NAME_TAKEN), only(SERVER_FULL), only(LOST_LINE)):
            raise Failure(f"the tester was told {body!r}")

    def answer(self, deal):
        self.deals += 1
        super().answer(deal)
        if self.chat_sent_at is None:
            self.say(chat(HELLO))
            self.chat_sent_at = time.monotonic()

    def poll(self):
        super().poll()
        # How long the chat line takes to show through the server's mount.
        if self.chat_sent_at is not None and self.chat_seen_after is None:
            if END_RECIPIENT + chat(HELLO) + END_BODY in read_bytes(self.other):
                self.chat_seen_after = time.monotonic() - self.chat_sent_at


def check_conversation(game, names):
    """Everybody logged in; the last whole deal had everybody's roll call, standing, answer and
    verdict; the chat line arrived."""
    recs = game.recs()
    for name in names:
        if not any(s == name and t == SERVER and b == only(LOGIN) for _, s, t, b in recs):
            raise Failure(f"{name!r} never asked to log in\n{game.summary()}")
        if not any(s == SERVER and t == name and kind(b) == LOGIN_ACCEPTED for _, s, t, b in recs):
            raise Failure(f"{name!r} was never logged in\n{game.summary()}")
    deals = [i for i, r in enumerate(recs) if r[1:3] == (SERVER, ALL) and kind(r[3]) == DEAL]
    ends = [i for i, r in enumerate(recs)
            if r[1:3] == (SERVER, ALL) and kind(r[3]) == POSSIBLE_ANSWER]
    whole = [(g, next(v for v in ends if v > g)) for g in deals if any(v > g for v in ends)]
    if not whole:
        raise Failure(f"no whole deal\n{game.summary()}")
    # The last whole deal: its players all answered the roll call, got standing and a verdict.
    g, v = whole[-1]
    players = read_deal(recs[g][3]).players
    if players != len(names):
        raise Failure(f"the last whole deal had {players} players, not {len(names)}")
    span = recs[g:]
    for name in names:
        kinds = [kind(b) for _, s, t, b in span if t == name and s == SERVER]
        said = [kind(b) for _, s, t, b in span if s == name and t == SERVER]
        if ROLL_CALL not in said or ANSWER not in said:
            raise Failure(f"{name!r} did not answer the roll call and the deal\n{game.summary()}")
        if STANDING not in kinds:
            raise Failure(f"{name!r} got no standing\n{game.summary()}")
        verdict = WRONG if name == Tester.NAME else RIGHT
        if verdict not in kinds:
            raise Failure(f"{name!r} got no {verdict!r} verdict\n{game.summary()}")
    if not any(s == Tester.NAME and t == ALL and kind(b) == CHAT for _, s, t, b in recs):
        raise Failure("the chat line is not in the file")


def chat_storm(bindir, mounts, count):
    """Chat lines sent through every mount at the same moments, as the programs send them."""
    line = chat(b"chat line").decode()
    storm = [subprocess.Popen(
        ["sh", "-c", f'i=0; while [ $i -lt {count} ]; do i=$((i+1)); '
         f'"$0" send {tag}$i ALL "{line} $i through the mount {at.name}" || exit 1; done',
         str(bindir / "kalvor-swap")], cwd=at) for tag, at in zip("abcd", mounts)]
    for p in storm:
        if p.wait(300) != 0:
            raise Failure("kalvor-swap send failed on a mount")


def prepare(bindir, cleanup):
    """sshd and the two mounts of one scratch directory: (work, shared, mount1, mount2)."""
    need_programs(bindir, "server", "kalvor-bot", "kalvor-swap")
    check_fuse()
    need_tools("sshfs", "ssh", "ssh-keygen", "tmux")
    sshd = find_sshd()
    options = os.environ.get("KALVOR_SSHFS_OPTIONS", GAME_OPTIONS)
    work = scratch("sshfs")
    data, m1, m2 = work / "shared", work / "mount1", work / "mount2"
    for d in (data, m1, m2):
        d.mkdir()
    ssh = SshServer(sshd, work)
    cleanup.add(ssh.stop)
    for at in (m1, m2):
        mount(ssh, data, at, options)
        cleanup.add(unmount, at)
    print(f"sshd on port {ssh.port}; mounts with -o {options or '(defaults)'}")
    return work, data, m1, m2


def lag(bindir, work, writer, reader, count=20):
    """The longest time from a Send through one mount until a listener on the other (polling
    every 10 ticks, as the programs do) prints the record."""
    listener = follower(bindir, reader, work, "ALL", "lag")
    try:
        time.sleep(1)
        worst = 0.0
        for n in range(count):
            body = chat(b"lag %d" % n)
            subprocess.run([bindir / "kalvor-swap", "send", "lag", "ALL", body], cwd=writer,
                           check=True)
            sent = time.monotonic()
            wait_for("a record to show through the other mount",
                     lambda: (b"lag", body) in followed(listener), 30, interval=0.01)
            worst = max(worst, time.monotonic() - sent)
            time.sleep(0.1 + 0.37 * (n % 3))  # at different moments of the listener's poll
        return worst
    finally:
        listener.stop()


@SCENARIOS.add("storm", test="sshfs_appends", timeout=120)
def scenario_storm(bindir):
    """Only the appends: 1000 chat lines through each mount at once, every one whole; and how
    soon a record shows through the other mount."""
    with Cleanup() as cleanup:
        work, data, m1, m2 = prepare(bindir, cleanup)
        worst = lag(bindir, work, m1, m2)
        print(f"a listener on the other mount printed a record at most {worst:.2f} s after its "
              f"Send (it polls every {10 / 18.2:.2f} s)")
        if worst > 3:
            raise Failure("records take longer to show than a login waits for its verdict")
        start = len(read_bytes(data / SWAP))
        chat_storm(bindir, (m1, m2), 1000)
        disk = read_bytes(data / SWAP)
        got = len(records(disk, start))
        if not tiles(disk, start) or got != 2000:
            raise Failure(f"of 2000 chat lines sent through two mounts at once, {got} are whole "
                          "in the file: appends were torn apart")
        print(f"2000 chat lines through two mounts at once, all whole ({len(disk)} bytes)")
        # The same from one process a mount, each sending its lines one right after another
        # through the descriptor it keeps for them, as a server sends a poll's replies.
        start = len(disk)
        burst = [subprocess.Popen([bindir / "burst_sender", tag, "1000"], cwd=at)
                 for tag, at in (("p", m1), ("q", m2))]
        for p in burst:
            if p.wait(120) != 0:
                raise Failure("burst_sender failed on a mount")
        disk = read_bytes(data / SWAP)
        got = records(disk, start)
        if not tiles(disk, start) or len(got) != 2000:
            raise Failure(f"of 2000 lines sent in two bursts at once, {len(got)} are whole in the "
                          "file: appends through a kept descriptor were torn apart")
        print("2000 lines in two bursts through two mounts at once, all whole")


@SCENARIOS.add("game", test="sshfs_game", timeout=240)
def scenario_game(bindir):
    with Cleanup() as cleanup:
        work, data, m1, m2 = prepare(bindir, cleanup)

        # Listeners first, on both mounts, so that they hear everything from the start.
        listen1 = follower(bindir, m1, work, EVERYBODY, "follow1")
        listen2 = follower(bindir, m2, work, EVERYBODY, "follow2")
        cleanup.add(listen1.kill)
        cleanup.add(listen2.kill)
        wait_for("the listeners to create the swap file", (data / SWAP).exists, 10)
        time.sleep(0.5)

        term = Terminal(work)
        cleanup.add(term.close)
        server = dealing_server(term, bindir, m1)

        players = bots(bindir, m2, work, 2, prefix="sb", chat=True, seed=11)
        cleanup.add(players.kill)
        tester = Tester(m2, m1)
        tester.login()
        game = Game(data / SWAP)

        def deal_done():
            for p in (players, listen1, listen2):
                if not p.alive():
                    raise Failure(f"{p.name} died: {p.err()}")
            if not server.alive():
                raise Failure("the server died:\n" + term.screen(server.name))
            tester.poll()
            # A deal counted from its start with all three in it to its end.
            recs = game.recs()
            for i, (_, s, t, b) in enumerate(recs):
                if (s, t) == (SERVER, ALL) and kind(b) == DEAL and read_deal(b).players == 3:
                    return any((s2, t2) == (SERVER, ALL) and kind(b2) == POSSIBLE_ANSWER
                               for _, s2, t2, b2 in recs[i:])
            return False

        wait_for("a whole deal with all three players", deal_done, 110,
                 lambda: game.summary(), interval=0.25)
        wait_for("the chat line through the server's mount",
                 lambda: tester.poll() or tester.chat_seen_after is not None, 10)
        # Both mounts appending at the same moments, while the game runs.
        chat_storm(bindir, (m1, m2), STORM)

        server.quit()
        code = players.stop()
        if code != 0:
            raise Failure(f"kalvor-bot ended with {code}: {players.err()}")
        # The listeners hear the last records at their next polls.

        def in_file():
            return [(s, b) for _, s, _, b in records(read_bytes(data / SWAP))]
        for p in (listen1, listen2):
            try:
                wait_for(f"{p.name} to hear everything", lambda: followed(p) == in_file(), 5)
            except Failure:
                pass  # told below, in detail
        for p in (listen1, listen2):
            if p.stop() != 0:
                raise Failure(f"{p.name} ended badly: {p.err()}")

        check_conversation(game, [b"sb1", b"sb2", Tester.NAME])
        lines = bot_lines(players)
        if not lines or any(d for _, _, _, d in lines):
            raise Failure(f"kalvor-bot's players were dropped or saw no deal: {players.out()!r}")

        # Nothing lost, nothing torn: one file, seen alike everywhere, of whole records only.
        disk, via1, via2 = (read_bytes(p / SWAP) for p in (data, m1, m2))
        if not (disk == via1 == via2):
            raise Failure(f"the file differs: {len(disk)} bytes on disk, {len(via1)} through "
                          f"the first mount, {len(via2)} through the second")
        if not tiles(disk):
            raise Failure("the file holds bytes outside whole records (a torn append)")
        recs = [r[1:] for r in records(disk)]
        if [r[1:] for r in dump(bindir, data / SWAP)] != recs:
            raise Failure("kalvor-swap dump reads other records than the file holds")
        heard = [(s, b) for s, _, b in recs]
        for p in (listen1, listen2):
            check_heard(p, heard)
        print(f"{len(recs)} records, {game.deals()} deals; the chat line showed through the "
              f"other mount {tester.chat_seen_after:.2f} s after it was written; "
              f"kalvor-bot: {players.out().decode().strip().splitlines()}")
        if tester.chat_seen_after > 3:
            raise Failure(f"a record took {tester.chat_seen_after:.1f} s to show through the "
                          "other mount: logins would time out")


@SCENARIOS.add("deleted", test="sshfs_deleted")
def scenario_deleted(bindir):
    """The swap file deleted while the game runs: through the server's mount, on the host and
    through the players' mount. For about a second the other mount fails to open or write the
    file; every program rides that out, and the game goes on in the new file."""
    with Cleanup() as cleanup:
        work, data, m1, m2 = prepare(bindir, cleanup)
        term = Terminal(work)
        cleanup.add(term.close)
        server = dealing_server(term, bindir, m1)
        players = bots(bindir, m2, work, 2, prefix="sb", chat=True, seed=13)
        cleanup.add(players.kill)
        listener = follower(bindir, m2, work, EVERYBODY, "follow")
        cleanup.add(listener.kill)
        game = Game(data / SWAP)

        def alive():
            for p in (players, listener):
                if not p.alive():
                    raise Failure(f"{p.name} ended with {p.proc.returncode}: {p.out()!r} "
                                  f"{p.err()}")
            if not server.alive():
                raise Failure("the server ended:\n" + term.screen(server.name))

        def deal_with_both():
            alive()
            recs = game.recs()
            for i, (_, s, t, b) in enumerate(recs):
                if (s, t) == (SERVER, ALL) and kind(b) == DEAL and read_deal(b).players == 2:
                    standing = {t2 for _, s2, t2, b2 in recs[i:] if s2 == SERVER
                                and kind(b2) == STANDING}
                    if {b"sb1", b"sb2"} <= standing:
                        return True
            return False

        wait_for("a deal with both players", deal_with_both, 110, game.summary, interval=0.25)
        for where, directory in (("through the server's mount", m1), ("on the host", data),
                                 ("through the players' mount", m2)):
            os.unlink(directory / SWAP)
            gone = time.monotonic()
            # Everybody polls through the trouble; nobody ends.
            wait_for("four seconds after the delete", lambda: alive() or
                     time.monotonic() > gone + 4, 30, interval=0.1)
            print(f"the swap file deleted {where}: nobody ended")
        wait_for("a deal with both players in the file made anew", deal_with_both, 150,
                 game.summary, interval=0.25)
        server.quit()
        for p in (players, listener):
            if p.stop() != 0:
                raise Failure(f"{p.name} ended badly: {p.err()}")


if __name__ == "__main__":
    run_main(SCENARIOS)
