# SPDX-License-Identifier: GPL-2.0-or-later
"""kalvor-web idle on a GlusterFS mount, for bench/gluster_idle.py --gateway: the bricks'
requests while the gateway has no browser, and while one idle browser is connected; and, for
--follow, kalvor-swap follow idle there (an older build without the gateway has that one)."""

import re
import shutil
import subprocess
import tempfile
import time
from pathlib import Path

from gateway_process import dummy_page
from kalvor_harness import Failure, read_bytes, wait_for
from wsclient import WebSocket

SETTLE = 3  # seconds after a change, before counting: the first looks open the file


def helper_of(pid):
    """The gateway's swap-file helper (its child kalvor-swap-io)."""
    children = Path(f"/proc/{pid}/task/{pid}/children").read_text().split()
    for c in children:
        if read_bytes(Path(f"/proc/{c}/comm")).strip() == b"kalvor-swap-io":
            return int(c)
    raise Failure(f"kalvor-web {pid} has no swap-file helper among {children}")


def looks_of(pids, seconds, work):
    """The processes' fstat calls (one a look) over `seconds`, counted by strace; None without
    it."""
    if shutil.which("strace") is None:
        return None
    out = work / f"strace-{pids[0]}.txt"
    tracer = subprocess.Popen(["strace", "-qq", "-e", "trace=fstat,newfstatat,statx,stat,lstat",
                               "-o", str(out), *(f"-p{p}" for p in pids)],
                              stderr=subprocess.DEVNULL)
    time.sleep(seconds)
    tracer.terminate()
    tracer.wait(timeout=10)
    return sum(1 for line in read_bytes(out).splitlines() if b"stat" in line)


def counted(vol, seconds, pids, work, brick_calls):
    """(bricks' requests by kind, the processes' looks) over `seconds`."""
    vol.cli("volume", "profile", vol.name, "info", "clear")
    looks = looks_of(pids, seconds, work)
    if looks is None:
        time.sleep(seconds)
    return brick_calls(vol.cli("volume", "profile", vol.name, "info")), looks


def line(what, seconds, calls, looks):
    total = sum(calls.values())
    per_look = ("%.2f a look (%d looks)" % (total / looks, looks) if looks else
                "looks not counted (no strace, or no fstat seen)")
    return "%s: %d requests in %d s, %.2f a second, %s (%s)" % (
        what, total, seconds, total / seconds, per_look,
        ", ".join("%s %d" % kv for kv in calls.most_common()) or "none")


def gateway_figures(vol, mount, bindir, seconds, cleanup, brick_calls):
    work = Path(tempfile.mkdtemp(prefix="kalvor-gateway-idle-"))
    cleanup.add(lambda: shutil.rmtree(work, ignore_errors=True))
    page = dummy_page(work / "gateway-page")
    err = work / "gateway.err"
    out = work / "gateway.out"
    proc = subprocess.Popen([str(bindir / "kalvor-web"), "--dir", str(mount), "--listen",
                             "127.0.0.1:0", "--page", str(page)], stdin=subprocess.DEVNULL,
                            stdout=open(out, "wb"), stderr=open(err, "wb"))
    cleanup.add(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
    found = wait_for("kalvor-web's address", lambda: proc.poll() is not None or re.search(
        rb"127\.0\.0\.1:(\d+)/", read_bytes(out)), 10)
    if proc.poll() is not None:
        raise Failure("kalvor-web did not start: " + read_bytes(err).decode(errors="replace"))
    port = int(found.group(1))
    vol.cli("volume", "profile", vol.name, "start")
    time.sleep(SETTLE)
    helper = [helper_of(proc.pid)]
    lines = [line("kalvor-web, no browser", seconds,
                  *counted(vol, seconds, helper, work, brick_calls))]
    ws = WebSocket(port)
    cleanup.add(ws.close)
    ws.send_text("kalvor:ping")
    time.sleep(SETTLE)
    lines.append(line("kalvor-web, one idle browser", seconds,
                      *counted(vol, seconds, helper, work, brick_calls)))
    return lines


def follow_figures(vol, mount, bindir, seconds, cleanup, brick_calls):
    """kalvor-swap follow ALL in the mount, idle: the bricks' requests, and its looks (the fstat
    calls of the program and of any helper it has)."""
    work = Path(tempfile.mkdtemp(prefix="kalvor-follow-idle-"))
    cleanup.add(lambda: shutil.rmtree(work, ignore_errors=True))
    proc = subprocess.Popen([str(bindir / "kalvor-swap"), "follow", "ALL"], cwd=mount,
                            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    cleanup.add(lambda: proc.poll() is None and (proc.kill(), proc.wait()))
    vol.cli("volume", "profile", vol.name, "start")
    time.sleep(SETTLE)
    children = Path(f"/proc/{proc.pid}/task/{proc.pid}/children").read_text().split()
    pids = [proc.pid, *map(int, children)]
    return [line(f"kalvor-swap follow ({bindir})", seconds,
                 *counted(vol, seconds, pids, work, brick_calls))]
