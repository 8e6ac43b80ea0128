#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""What one poll of the server costs with 10, 50 and 200 records waiting: build/bin/poll_cost in a
scratch directory on the local disk, then on an sshfs mount of one over loopback, mounted as the
system tests mount it (-o direct_io,attr_timeout=0).

    bench/poll_cost.py [--bin DIR] [--rounds N] [--local-only]

For the sshfs mount, run it with the tests' Python path: . bench/python_path.sh first.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(tool, where, rounds):
    r = subprocess.run([tool, str(rounds)], cwd=where, capture_output=True, text=True)
    sys.stdout.write(r.stdout)
    if r.returncode != 0:
        sys.exit("poll_cost failed: " + r.stderr.strip())


def main():
    p = argparse.ArgumentParser(prog="bench/poll_cost.py")
    p.add_argument("--bin", default=os.path.join(HERE, "..", "build", "bin"))
    p.add_argument("--rounds", type=int, default=20)
    p.add_argument("--local-only", action="store_true")
    a = p.parse_args()
    tool = os.path.join(os.path.abspath(a.bin), "poll_cost")
    if not os.access(tool, os.X_OK):
        sys.exit("no poll_cost in %s: build it (cmake --build build --target poll_cost)" % a.bin)

    local = tempfile.mkdtemp(prefix="kalvor-poll-")
    try:
        print("local disk (%s):" % local)
        run(tool, local, a.rounds)
    finally:
        shutil.rmtree(local, ignore_errors=True)
    if a.local_only:
        return
    from sshfs_room import sshfs_room  # the system tests' modules, only for sshfs
    with sshfs_room(a.bin) as (data, m1, m2):
        print("sshfs mount (%s):" % m1)
        run(tool, str(m1), a.rounds)


if __name__ == "__main__":
    main()
