#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""What an idle reader costs a GlusterFS volume: a replica-3 volume of three bricks on this
machine (tests/system/gluster_volume.py), one FUSE mount, a swap file of a few records, and
bench's idle_poll polling it every 10 ticks for SECONDS; `gluster volume profile` counts the
requests the bricks served meanwhile. Prints them by kind and per poll.

With --gateway, kalvor-web in the mount instead, with no browser (it looks once a second) and
then with one idle browser connected (a look every poll): the requests a second, and a look,
each counted from the looks its swap-file helper made (the fstat of its kept descriptor, seen
through strace on the helper alone, which is no part of what the bricks count).

With --follow, `kalvor-swap follow ALL` there instead (an older build, without the gateway,
has that one to set beside it).

    bench/gluster_idle.py [--bin DIR] [--seconds 10] [--gateway | --follow]

Needs root and glusterd (Debian: glusterfs-server); exits 77 where the volume cannot be made.
Run it with the tests' Python path: . bench/python_path.sh first."""

import argparse
import collections
import re
import subprocess
import sys
from pathlib import Path

from gluster_volume import need_gluster, volume_with_mounts
from kalvor_system import Cleanup, Skip
from gluster_gateway_idle import follow_figures, gateway_figures

HERE = Path(__file__).resolve().parent
FOP = re.compile(r"^\s*[\d.]+(?:\s+[\d.]+ [num]?s){3}\s+(\d+)\s+([A-Z]+)\s*$")


def brick_calls(text):
    """{fop: calls} summed over the bricks' cumulative stats."""
    calls = collections.Counter()
    cumulative = False
    for line in text.splitlines():
        if "Cumulative Stats" in line:
            cumulative = True
        elif "Interval" in line and "Stats" in line:
            cumulative = False
        elif cumulative:
            m = FOP.match(line)
            if m:
                calls[m.group(2)] += int(m.group(1))
    return calls


def main():
    p = argparse.ArgumentParser(prog="bench/gluster_idle.py", description=__doc__.split("\n")[0])
    p.add_argument("--bin", default=str(HERE.parent / "build" / "bin"))
    p.add_argument("--seconds", type=int, default=10)
    p.add_argument("--gateway", action="store_true", help="kalvor-web, without and with a browser")
    p.add_argument("--follow", action="store_true", help="kalvor-swap follow ALL")
    a = p.parse_args()
    try:
        need_gluster()
        with Cleanup() as cleanup:
            vol, (m1,) = volume_with_mounts(cleanup, count=1)
            (m1 / "kalvor.swp").write_bytes(b"\x01\x02SERVER\x03ALL\x04v1+2\x05" * 100)
            if a.gateway or a.follow:
                figures = gateway_figures if a.gateway else follow_figures
                bindir = Path(a.bin).resolve()
                for line in figures(vol, m1, bindir, a.seconds, cleanup, brick_calls):
                    print(line)
                return 0
            vol.cli("volume", "profile", vol.name, "start")
            poller = subprocess.Popen([str(Path(a.bin) / "idle_poll"), str(a.seconds)], cwd=m1,
                                      stdout=subprocess.PIPE, text=True)
            if poller.stdout.readline().strip() != "ready":
                print("idle_poll did not start", file=sys.stderr)
                return 1
            vol.cli("volume", "profile", vol.name, "info", "clear")
            out = poller.communicate(timeout=a.seconds + 30)[0]
            calls = brick_calls(vol.cli("volume", "profile", vol.name, "info"))
            polls = int(re.search(r"polls (\d+)", out).group(1))
            total = sum(calls.values())
            print("%d polls in %d s; the three bricks served %d requests: %.2f a poll (%s)" % (
                polls, a.seconds, total, total / max(polls, 1),
                ", ".join("%s %d" % kv for kv in calls.most_common())))
    except Skip as e:
        print("SKIP: " + str(e))
        return 77
    return 0


if __name__ == "__main__":
    sys.exit(main())
