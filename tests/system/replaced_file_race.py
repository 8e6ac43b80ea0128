#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Reproducer: a swap file emptied while the game runs and written again up to a reader's read
position before that reader's next poll is not heard from its beginning.

The reader (kalvor-swap follow, which reads through Receive as every program does) starts again
at the beginning of the file only when its position lies beyond the file's end. If the new file
has already grown to that position when the reader polls next, the reader goes on from its old
position and never sees the records below it. It happens when the old position is small (a file
replaced twice in quick succession, or emptied soon after the game started) or when the new file
grows fast.

Exit code 1 while the fault shows, 0 once every record of the new file is heard.
Run, from bash: . bench/python_path.sh; tests/system/replaced_file_race.py build/bin"""

import subprocess
import sys
import tempfile
import time
from pathlib import Path

from kalvor_harness import SWAP, read_bytes, wait_for
from kalvor_swap import ALL, chat, send
from kalvor_system import followed


def main():
    bindir = Path(sys.argv[1] if len(sys.argv) > 1 else "build/bin").resolve()
    work = Path(tempfile.mkdtemp(prefix="kalvor-race-"))
    path = work / SWAP
    path.write_bytes(b"")
    with open(work / "follow.out", "wb") as out:
        listener = subprocess.Popen([bindir / "kalvor-swap", "follow", "ALL"], cwd=work,
                                    stdout=out)
    try:
        time.sleep(1)
        for n in range(2):
            send(path, b"old", ALL, chat(b"old line %d" % n))
        wait_for("the listener to hear the old file", lambda: len(listener_lines(work)) == 2, 5)
        old_size = len(read_bytes(path))

        # Emptied in place and written again past the listener's position within one poll.
        with open(path, "r+b") as f:
            f.truncate(0)
        new = [chat(b"new line %d" % n) for n in range(3)]
        for body in new:
            send(path, b"new", ALL, body)
        time.sleep(1.5)  # two polls of the listener
        heard = [b for s, b in listener_lines(work)[2:]]
        print(f"old file: {old_size} bytes; new file: {len(read_bytes(path))} bytes, "
              f"{len(new)} records; the listener heard {heard!r}")
        if heard != new:
            print("FAULT: the listener missed the records of the new file below its old position")
            return 1
        print("every record of the new file was heard")
        return 0
    finally:
        listener.terminate()
        listener.wait(10)


def listener_lines(work):
    class P:  # followed() reads a process's standard output file
        def out(self):
            return read_bytes(work / "follow.out")
    return followed(P())


if __name__ == "__main__":
    sys.exit(main())
