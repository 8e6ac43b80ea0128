#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""A private GlusterFS volume on this machine, for the network file-system tests and benchmarks.

glusterd runs by hand (`glusterd -N`) with a volfile of its own: its working, run and log
directories in a scratch directory, listening only on a loopback address of its own
(127.x.y.z, never 127.0.0.1, which the gluster command refuses as a brick host), so that two runs
side by side do not meet. The volume is replica 3 with three bricks in the scratch directory
(`force`: they share one host), mounted through FUSE as often as asked.

Nothing is left behind on any way out: teardown() unmounts every mount under the scratch
directory, ends every process whose command line names it (glusterd, the bricks, the self-heal
daemon, the FUSE clients), removes the sockets and the log that the gluster programs put outside
it, and the scratch directory itself. A guard process started with the volume does the same if
the test itself is killed (SIGKILL from a timeout); SIGTERM, SIGINT and SIGHUP to the test raise
a Failure, so that its clean-up runs.

Run as `gluster_volume.py --guard PID DIR` it is that guard."""

import os
import random
import re
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from kalvor_harness import Failure, Skip, read_bytes, wait_for

SOCKETS = "sockets-outside"  # in the scratch directory: the daemons' sockets elsewhere, noted
GLUSTERD_PORT = 24007  # the bricks fetch their volfile from glusterd at this port, always

# What the game needs of a GlusterFS mount (docs/running.md): every read and write goes to the
# bricks (direct-io-mode), the file's length and the name are asked afresh each time (the two
# timeouts), and the volume answers a stat from the bricks rather than from a cache of the last
# directory listing (stat-prefetch off). Without them a record written through one mount shows
# through another up to 1.6 s late, and the length a program starts reading at is up to a second
# old.
MOUNT_OPTIONS = "direct-io-mode=enable,attribute-timeout=0,entry-timeout=0"
VOLUME_OPTIONS = {"performance.stat-prefetch": "off",
                  # A frozen brick holds every call for one to two times this long (42 s by
                  # default); 3 s is about what a login waits for its verdict.
                  "network.ping-timeout": "3"}


def need_gluster():
    """Skips with the reason where glusterd, its bricks or a FUSE mount cannot run here."""
    for tool in ("glusterd", "gluster", "glusterfsd", "glusterfs"):
        if shutil.which(tool) is None and not os.path.exists(f"/usr/sbin/{tool}"):
            raise Skip(f"{tool} is not installed (Debian: glusterfs-server, glusterfs-client; "
                       "tools/install-deps.sh installs them)")
    if os.geteuid() != 0:
        raise Skip("glusterd and its bricks need root (the bricks keep their state in trusted.* "
                   "extended attributes)")
    if not os.path.exists("/dev/fuse"):
        raise Skip("no /dev/fuse: FUSE is not available here")


def heal_program():
    for d in ("/usr/lib/x86_64-linux-gnu/glusterfs", "/usr/libexec/glusterfs",
              "/usr/lib/glusterfs"):
        if os.access(f"{d}/glfsheal", os.X_OK):
            return f"{d}/glfsheal"
    found = list(Path("/usr/lib").glob("*/glusterfs/glfsheal"))
    return str(found[0]) if found else None


def free_loopback():
    """A loopback address other than 127.0.0.1 on which the glusterd port is free."""
    for _ in range(50):
        address = f"127.{random.randint(64, 250)}.{random.randint(0, 255)}.{random.randint(2, 254)}"
        with socket.socket() as s:
            try:
                s.bind((address, GLUSTERD_PORT))
            except OSError:
                continue
        return address
    raise Skip(f"no loopback address with port {GLUSTERD_PORT} free (another glusterd on all "
               "addresses?)")


# ---- Teardown, in the test and in its guard

# What glusterd makes outside the directories its volfile names, whatever that says (deepest
# first). Those that were not there before the volume are removed with it, when empty.
STRAYS = ["/var/lib/glusterd/geo-replication/gsyncd_template.conf",
          "/var/lib/glusterd/geo-replication", "/var/lib/glusterd/ss_brick",
          "/var/run/gluster/snaps", "/var/run/gluster"]


def missing_strays():
    return [p for p in STRAYS if not os.path.lexists(p)]


def remove_strays(paths):
    for p in paths:
        try:
            if os.path.isdir(p):
                os.rmdir(p)
            elif os.path.getsize(p) == 0:
                os.unlink(p)
        except OSError:
            pass  # not empty, gone already, or another volume's


def our_processes(scratch_dir):
    """(pid, argv) of the processes whose command line names the scratch directory or that run
    in it (the game's programs on a mount), the guard aside."""
    key = str(scratch_dir).encode()
    found = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                cmdline = Path(f"/proc/{entry}/cmdline").read_bytes()
                cwd = os.readlink(f"/proc/{entry}/cwd").encode()
            except OSError:
                continue
            if b"--guard" in cmdline:
                continue
            named = key + b"/" in cmdline or key + b"\0" in cmdline + b"\0"
            if named or cwd == key or cwd.startswith(key + b"/"):
                found.append((int(entry), cmdline.split(b"\0")))
    return found


def mounts_under(scratch_dir):
    prefix = str(scratch_dir) + "/"
    with open("/proc/mounts") as f:
        points = [line.split()[1].encode().decode("unicode_escape") for line in f]
    return [p for p in points if p.startswith(prefix)]


def sockets_outside(scratch_dir):
    """The sockets that the daemons were told to make outside the scratch directory: those of
    the daemons that run, and those noted earlier (of bricks killed since)."""
    found = set(read_bytes(Path(scratch_dir) / SOCKETS).decode().split())
    for pid, argv in our_processes(scratch_dir):
        for flag, value in zip(argv, argv[1:]):
            if flag == b"-S" and not value.startswith(str(scratch_dir).encode()):
                found.add(value.decode())
    return sorted(found)


def teardown(scratch_dir, volume=None, strays=()):
    """Unmounts, ends the daemons, removes what they left outside the scratch directory and the
    scratch directory itself. Safe to run twice, and on a half-built volume."""
    scratch_dir = Path(scratch_dir)
    for point in reversed(mounts_under(scratch_dir)):
        subprocess.run(["umount", point], capture_output=True, timeout=30)
        if os.path.ismount(point):
            subprocess.run(["umount", "-l", point], capture_output=True, timeout=30)
    outside = sockets_outside(scratch_dir)
    for sig, wait in ((signal.SIGTERM, 10), (signal.SIGKILL, 5)):
        for pid, _ in our_processes(scratch_dir):
            try:
                os.kill(pid, sig)
            except ProcessLookupError:
                pass
        deadline = time.monotonic() + wait
        while our_processes(scratch_dir) and time.monotonic() < deadline:
            time.sleep(0.1)
    for path in outside:
        if re.fullmatch(r"/(var/)?run/gluster/[0-9a-f]+\.socket", path):
            Path(path).unlink(missing_ok=True)
    if volume:
        Path(f"/var/log/glusterfs/glfsheal-{volume}.log").unlink(missing_ok=True)
    remove_strays(strays)
    if not mounts_under(scratch_dir):
        shutil.rmtree(scratch_dir, ignore_errors=True)


def guard(pid, scratch_dir, volume, strays, also):
    """Waits for the test to go, then tears down whatever it left: the volume, and the processes
    that name or run in the directories `also` (the test's terminal), and those directories."""
    while True:
        try:
            os.kill(pid, 0)
        except ProcessLookupError:
            break
        time.sleep(0.5)
    if Path(scratch_dir).exists():
        teardown(scratch_dir, volume, strays)
    for d in also:
        if Path(d).exists():
            teardown(d)


def _signalled(signum, frame):
    if signum == signal.SIGALRM:
        raise Failure("gave up: the scenario ran past its time limit")
    raise Failure(f"ended by signal {signal.Signals(signum).name}")


def trap_signals(limit=None):
    """SIGTERM, SIGINT and SIGHUP, and `limit` seconds passing, raise a Failure."""
    for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGALRM):
        signal.signal(sig, _signalled)
    if limit:
        signal.alarm(int(limit))


# ---- The volume

def volume_with_mounts(cleanup, count=2, options=VOLUME_OPTIONS, mount_options=MOUNT_OPTIONS,
                       also=()):
    """A fresh volume in a directory of its own, torn down by `cleanup`, mounted `count` times:
    (volume, [mount points]). Should the test be killed, its guard also ends what names or runs
    in the directories `also`, and removes them."""
    vol_dir = Path(tempfile.mkdtemp(prefix="kalvor-glusterfs-"))
    holder, strays = {}, missing_strays()
    cleanup.add(lambda: holder["v"].close() if "v" in holder else teardown(vol_dir, None, strays))
    holder["v"] = vol = Volume(vol_dir, options, also=also)
    return vol, [vol.mount(vol_dir / f"mount{n}", mount_options) for n in range(1, count + 1)]


class Volume:
    """glusterd, a replica-3 volume of three bricks, and its FUSE mounts, in `work`."""

    def __init__(self, work, options=VOLUME_OPTIONS, name=None, also=()):
        self.work = Path(work)
        self.name = name or f"kalvor{os.getpid()}"
        self.address = free_loopback()
        self.state, self.run_dir, self.logs = (self.work / d for d in ("glusterd", "run", "log"))
        for d in (self.state, self.run_dir, self.logs):
            d.mkdir(parents=True)
        self.sock = self.run_dir / "glusterd.socket"
        self.bricks = [self.work / f"brick{n}" for n in (1, 2, 3)]
        self.strays = missing_strays()
        self.guard = subprocess.Popen(
            [sys.executable, __file__, "--guard", str(os.getpid()), str(self.work), self.name,
             ",".join(self.strays), ",".join(map(str, also))],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            start_new_session=True)
        self.glusterd = None
        self.start_glusterd()
        self.cli("volume", "create", self.name, "replica", "3",
                 *(f"{self.address}:{b}" for b in self.bricks), "force")
        for key, value in (options or {}).items():
            self.cli("volume", "set", self.name, key, value)
        self.cli("volume", "start", self.name)
        wait_for("the three bricks to come up", lambda: len(self.brick_pids()) == 3, 30)

    def start_glusterd(self):
        (self.work / "glusterd.vol").write_text(
            "volume management\n"
            "    type mgmt/glusterd\n"
            f"    option working-directory {self.state}\n"
            f"    option run-directory {self.run_dir}\n"
            f"    option logging-directory {self.logs}\n"
            f"    option glusterd-sockfile {self.sock}\n"
            "    option transport-type socket\n"
            f"    option transport.socket.bind-address {self.address}\n"
            f"    option transport.socket.listen-port {GLUSTERD_PORT}\n"
            "    option transport.socket.read-fail-log off\n"
            "    option ping-timeout 0\n"
            "    option event-threads 1\n"
            "end-volume\n")
        log = open(self.logs / "glusterd.out", "ab")
        self.glusterd = subprocess.Popen(
            ["glusterd", "-N", "-f", str(self.work / "glusterd.vol"),
             "-l", str(self.logs / "glusterd.log"), "-p", str(self.run_dir / "glusterd.pid")],
            stdin=subprocess.DEVNULL, stdout=log, stderr=log, start_new_session=True)

        def up():
            if self.glusterd.poll() is not None:
                raise Skip(f"glusterd cannot run here (exit {self.glusterd.returncode}): "
                           + self.log_tail("glusterd.log"))
            return self.sock.exists() and self.cli_ok("volume", "list")
        wait_for("glusterd to answer", up, 30, lambda: self.log_tail("glusterd.log"))

    def log_tail(self, name, lines=8):
        text = read_bytes(self.logs / name).decode(errors="replace").splitlines()
        return "\n".join(line for line in text if "] E [" in line or "] C [" in line)[-2000:] \
            or "\n".join(text[-lines:])

    def cli_run(self, *args, timeout=60):
        return subprocess.run(["gluster", "--mode=script", f"--glusterd-sock={self.sock}",
                               f"--log-file={self.logs / 'cli.log'}", *args],
                              capture_output=True, text=True, timeout=timeout)

    def cli_ok(self, *args):
        return self.cli_run(*args).returncode == 0

    def cli(self, *args):
        r = self.cli_run(*args)
        if r.returncode != 0:
            raise Failure(f"gluster {' '.join(args)}: {(r.stdout + r.stderr).strip()}\n"
                          + self.log_tail("glusterd.log"))
        return r.stdout

    # -- Mounts

    def mount(self, at, options=MOUNT_OPTIONS):
        at = Path(at)
        at.mkdir(parents=True, exist_ok=True)
        opts = f"log-file={self.logs / (at.name + '.log')}" + (f",{options}" if options else "")
        r = subprocess.run(["mount", "-t", "glusterfs", "-o", opts,
                            f"{self.address}:/{self.name}", str(at)],
                           capture_output=True, text=True, timeout=60)
        if r.returncode != 0 or not os.path.ismount(at):
            reason = (r.stdout + r.stderr).strip() or self.log_tail(at.name + ".log")
            if not os.path.ismount(at) and "fuse" in reason.lower():
                raise Skip(f"a GlusterFS FUSE mount is not possible here: {reason}")
            raise Failure(f"could not mount the volume at {at}: {reason}")
        return at

    # -- Bricks

    def brick_pids(self):
        """{brick number (0..2): pid} of the bricks that run."""
        out = {}
        for n, brick in enumerate(self.bricks):
            key = f"--brick-name\0{brick}\0".encode()
            for pid, argv in our_processes(self.work):
                if key in b"\0".join(argv) + b"\0":
                    out[n] = pid
        return out

    def note_sockets(self):
        """Notes the daemons' sockets outside the scratch directory, for the teardown: a brick
        killed leaves its socket, and its successor makes a new one."""
        (self.work / SOCKETS).write_text("\n".join(sockets_outside(self.work)) + "\n")

    def kill_bricks(self, *numbers, sig=signal.SIGKILL):
        self.note_sockets()
        pids = self.brick_pids()
        for n in numbers:
            os.kill(pids[n], sig)
        if sig == signal.SIGKILL:
            # Gone means reaped: glusterd takes a brick whose pid still exists for one that runs.
            wait_for("the bricks to go", lambda: not any(os.path.exists(f"/proc/{pids[n]}")
                                                         for n in numbers), 20)

    def restart_bricks(self):
        """Starts every brick that is down (`volume start force`), as an operator does."""
        deadline = time.monotonic() + 30
        while True:
            self.cli("volume", "start", self.name, "force")
            try:
                wait_for("the three bricks to come up again",
                         lambda: len(self.brick_pids()) == 3, 3)
                break
            except Failure:
                if time.monotonic() > deadline:
                    raise Failure("the bricks did not come up again:\n"
                                  + self.log_tail("glusterd.log")) from None
        self.note_sockets()

    # -- Healing

    def heal_pending(self):
        """The entries waiting for a heal on all bricks, or None when a brick is not connected."""
        program = heal_program()
        if program is None:
            raise Failure("glfsheal is not installed")
        r = subprocess.run([program, self.name, "info-summary", "glusterd-sock", str(self.sock)],
                           capture_output=True, text=True, timeout=60)
        counts = [int(n) for n in re.findall(r"Total Number of entries: (\d+)", r.stdout)]
        if len(counts) != 3 or r.stdout.count("Status: Connected") != 3:
            return None
        return sum(counts)

    def heal(self, timeout=60):
        """Asks the self-heal daemon to heal now and waits until nothing is pending."""
        self.cli("volume", "heal", self.name)
        return wait_for("the volume to heal", lambda: self.heal_pending() == 0, timeout,
                        lambda: self.cli_run("volume", "status", self.name).stdout,
                        interval=0.5)

    def brick_file(self, n, name):
        return read_bytes(self.bricks[n] / name)

    def close(self):
        for sig in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP, signal.SIGALRM):
            signal.signal(sig, signal.SIG_IGN)  # a second signal must not cut the teardown short
        teardown(self.work, self.name, self.strays)
        if self.glusterd and self.glusterd.poll() is None:
            self.glusterd.kill()
        if self.glusterd:
            self.glusterd.wait()
        if self.guard.poll() is None:
            self.guard.kill()
            self.guard.wait()


if __name__ == "__main__":
    if len(sys.argv) == 7 and sys.argv[1] == "--guard":
        guard(int(sys.argv[2]), sys.argv[3], sys.argv[4],
              *([p for p in arg.split(",") if p] for arg in sys.argv[5:7]))
    else:
        sys.stderr.write(f"usage: {sys.argv[0]} --guard PID DIR VOLUME STRAYS ALSO\n")
        sys.exit(2)
