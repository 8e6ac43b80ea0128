#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Many writers and a few listeners on one swap file, on each file system the game is played on.

WRITERS processes each append RECORDS chat lines with `kalvor-swap send` (the game's own Send:
one write under the append lock, on a descriptor opened with O_APPEND), all at once, while
FOLLOWERS `kalvor-swap follow ALL` listeners read the file as the programs do. Half-way through,
a half record (a writer stopped in the middle of one) and junk bytes are dropped in. Writers and
listeners take turns over the places: one directory locally, two mounts of one directory on
sshfs and on GlusterFS, each with and without the mount options docs/running.md asks for.

For each setup it prints the records sent, those whole in the file, and for each listener the
records it heard, of which missing (whole in the file but not heard) and twice (heard more than
once). Nothing is timed against a limit; the seconds are for information.

    bench/concurrency.py [--bin build/bin] [--writers 50] [--records 1000] [--followers 4]
                         [--only local,sshfs,sshfs-plain,gluster,gluster-plain]

sshfs needs sshd and sshfs; GlusterFS needs root, glusterd and FUSE. A setup that cannot run
here is listed with the reason. Run it with the tests' Python path: . bench/python_path.sh first."""

import argparse
import subprocess
import sys
import time
from collections import Counter
from pathlib import Path

import sshfs_game
from gluster_volume import MOUNT_OPTIONS, VOLUME_OPTIONS, need_gluster, trap_signals, \
    volume_with_mounts
from kalvor_swap import ALL, AFTER_START, CHAT, END_BODY, END_RECIPIENT, END_SENDER, \
    FILE_NAME as SWAP, append, chat, read_file, record, records, tiles
from kalvor_system import Cleanup, Failure, Skip, followed, follower, scratch, remove_scratch

HERE = Path(__file__).resolve().parent

# A writer stopped in the middle of a record: all of it but its end.
HALF = record(b"ghost", ALL, chat(b"a record its writer never finished"))[:-1]
# Framing bytes where no record is.
JUNK = (b"junk\x00\xff\xfe" + AFTER_START + END_SENDER + END_RECIPIENT + END_BODY + b" more junk"
        + END_BODY + END_RECIPIENT)
WRITER = b"w"  # begins every writer's name: w0, w1, ...


def local(cleanup, work):
    place = work / "game"
    place.mkdir()
    return [place], place / SWAP, "one directory"


def sshfs(options):
    def setup(cleanup, work):
        sshfs_game.check_fuse()
        sshfs_game.need_tools("sshfs", "ssh", "ssh-keygen")
        ssh = sshfs_game.SshServer(sshfs_game.find_sshd(), work)
        cleanup.add(ssh.stop)
        data = work / "shared"
        data.mkdir()
        places = []
        for n in (1, 2):
            at = work / f"mount{n}"
            at.mkdir()
            sshfs_game.mount(ssh, data, at, options)
            cleanup.add(sshfs_game.unmount, at)
            places.append(at)
        return places, data / SWAP, f"-o {options}" if options else "defaults"
    return setup


def gluster(options, mount_options):
    def setup(cleanup, work):
        need_gluster()
        vol, places = volume_with_mounts(cleanup, 2, options, mount_options, also=[work])
        told = ",".join(f"{k}={v}" for k, v in options.items())
        return (places, vol.bricks[0] / SWAP,
                f"-o {mount_options}; {told}" if mount_options else "defaults")
    return setup


SETUPS = {
    "local": ("local", local),
    "sshfs": ("sshfs", sshfs(sshfs_game.GAME_OPTIONS)),
    "sshfs-plain": ("sshfs", sshfs("")),
    "gluster": ("GlusterFS", gluster(VOLUME_OPTIONS, MOUNT_OPTIONS)),
    "gluster-plain": ("GlusterFS", gluster({}, "")),
}


def writing(send, w, each):
    """Writer w: `each` chat lines to ALL, sent one by one by `kalvor-swap send`."""
    sender, text = (WRITER + b"%d" % w).decode(), (CHAT + b"%d:" % w).decode()
    return ["sh", "-c", f'i=0; while [ $i -lt {each} ]; do "$0" send {sender} ALL "{text}$i" '
            '|| exit 1; i=$((i+1)); done', send]


def run(bindir, setup, writers, each, followers):
    """One battery; returns (options, sent, whole, [(heard, missing, twice)], seconds)."""
    work = scratch("concurrency")
    with Cleanup() as cleanup:
        places, truth, told = setup(cleanup, work)
        listeners = [follower(bindir, places[n % len(places)], work, "ALL", f"follow{n}")
                     for n in range(followers)]
        for p in listeners:
            cleanup.add(p.kill)
        time.sleep(1.5)  # each listener has taken the file's length (none yet) as its start
        send = str(bindir / "kalvor-swap")
        started = time.monotonic()
        storm = [subprocess.Popen(writing(send, w, each), cwd=places[w % len(places)])
                 for w in range(writers)]
        for p in storm:
            cleanup.add(lambda p=p: p.poll() is None and (p.kill(), p.wait()))
        # Half-way through (by the count of records in the file): the half record, then junk.
        path = places[0] / SWAP
        deadline = time.monotonic() + 600
        while len(read_file(path)) < writers * each * 8 and time.monotonic() < deadline:
            if all(p.poll() is not None for p in storm):
                break
            time.sleep(0.2)
        for piece in (HALF, JUNK):
            append(path, piece)
            time.sleep(0.3)
        failed = sum(p.wait() != 0 for p in storm)
        seconds = time.monotonic() - started
        if failed:
            raise Failure(f"{failed} writers failed")

        data = read_file(truth)  # on the disk or a brick, past every cache
        whole = Counter((r.sender, r.body) for r in records(data, whole=True)
                        if r.sender.startswith(WRITER))
        # The listeners catch up: wait until none has heard anything new for three seconds.
        heard_before, quiet_since = None, time.monotonic()
        while time.monotonic() - quiet_since < 3 and time.monotonic() - started < 900:
            counts = [len(p.out()) for p in listeners]
            if counts != heard_before:
                heard_before, quiet_since = counts, time.monotonic()
            time.sleep(0.5)
        results = []
        for p in listeners:
            p.stop()
            got = Counter((s, b) for s, b in followed(p) if s.startswith(WRITER))
            missing = sum(1 for r in whole if r not in got)
            twice = sum(n - 1 for n in got.values() if n > 1)
            results.append((sum(got.values()), missing, twice))
        if not tiles(data):
            told += " (bytes outside whole records besides the dropped pieces)" \
                if not tiles(data.replace(HALF, b"").replace(JUNK, b"")) else ""
    remove_scratch()
    return told, writers * each, sum(whole.values()), results, seconds


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    ap.add_argument("--bin", default=str(HERE.parent / "build" / "bin"))
    ap.add_argument("--writers", type=int, default=50)
    ap.add_argument("--records", type=int, default=1000)
    ap.add_argument("--followers", type=int, default=4)
    ap.add_argument("--only", default=",".join(SETUPS))
    args = ap.parse_args()
    bindir = Path(args.bin).resolve()
    if not (bindir / "kalvor-swap").exists():
        sys.exit(f"{bindir / 'kalvor-swap'} is not built")
    trap_signals()
    print(f"{args.writers} writers x {args.records} records, {args.followers} listeners "
          f"(kalvor-swap follow ALL), a half record and junk dropped in half-way")
    print(f"{'setup':<10} {'sent':>6} {'whole':>6}  {'heard by each listener':<30} "
          f"{'missing':<16} {'twice':<12} {'s':>5}  options")
    for key in args.only.split(","):
        name, setup = SETUPS[key]
        try:
            told, sent, whole, results, seconds = run(bindir, setup, args.writers, args.records,
                                                      args.followers)
        except (Skip, Failure) as e:
            print(f"{name:<10} not run: {e}")
            continue
        heard = "/".join(str(h) for h, _, _ in results)
        missing = "/".join(str(m) for _, m, _ in results)
        twice = "/".join(str(t) for _, _, t in results)
        print(f"{name:<10} {sent:>6} {whole:>6}  {heard:<30} {missing:<16} {twice:<12} "
              f"{seconds:>5.0f}  {told}", flush=True)


if __name__ == "__main__":
    main()
