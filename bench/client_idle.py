#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""CPU and peak resident memory of a logged-in player's program waiting for a deal: the real
program in a window on a private X display (Xvfb), logged in by a scripted server through the
swap file with LEFT seconds left in the running deal, then left waiting with no deal for
SECONDS seconds. Wake-ups count every thread (SDL's audio thread too) and the swap file's helper.
With LEFT -1 the deal's time has run out: the time bar stands full, as between deals.

  bench/client_idle.py [PROGRAM [SECONDS [LEFT]]]     (defaults: build/bin/kalvor, 30, 60)

Run it with the tests' Python path: . bench/python_path.sh first.
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
from pathlib import Path

from kalvor_harness import Display, Failure, Watched
from kalvor_swap import FILE_NAME, LOGIN, SERVER, login_accepted, read_file, records, send

HERE = Path(__file__).resolve().parent

NAME = b"bench"


def fail(message):
    print("client_idle: " + message, file=sys.stderr)
    sys.exit(1)


def run(program, seconds, left, work):
    game = work / "game"
    game.mkdir()
    swap = game / FILE_NAME
    with Display() as display, open(work / "stderr", "wb") as stderr:
        kalvor = subprocess.Popen([program], cwd=game, env=display.env(),
                                  stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                  stderr=stderr)
        try:
            def asked():
                return any(r.sender == NAME and r.recipient == SERVER and r.body == LOGIN
                           for r in records(read_file(swap)))
            try:
                logged_in = display.log_in(NAME.decode(), asked)
            except Failure as e:
                said = (work / "stderr").read_bytes().decode(errors="replace")
                fail("%s\n%s" % (e, said))
            if not logged_in:
                fail("the program sent no login request")
            # The scripted server lets it in, `left` seconds left in the running deal.
            send(swap, SERVER, NAME, login_accepted(left))
            time.sleep(3)  # "Successful!", its tune and the one-second pause, then playing

            watched = Watched("kalvor", kalvor.pid)
            t0, t1 = watched.span(seconds)
            if kalvor.poll() is not None or watched.died_at is not None:
                fail("the program ended")
            cpu, share = watched.share(t0, t1)
            elapsed = watched.samples[-1][0] - watched.samples[0][0]
            print("waiting for a deal (%d s left) over %.1f s: %.2f %% of one core (%.2f s of "
                  "CPU), %.1f wake-ups a second, peak resident memory %d kB"
                  % (left, elapsed, 100 * share, cpu, watched.wakeups_per_second(t0, t1),
                     watched.peak_memory_kb()))
        finally:
            if kalvor.poll() is None:
                kalvor.terminate()
                kalvor.wait()


def main(argv):
    program = Path(argv[0] if argv else HERE.parent / "build" / "bin" / "kalvor").resolve()
    seconds = float(argv[1]) if len(argv) > 1 else 30
    left = int(argv[2]) if len(argv) > 2 else 60
    for tool in ("Xvfb", "xdotool"):
        if shutil.which(tool) is None:
            fail("%s is missing (tools/install-deps.sh)" % tool)
    if not os.access(program, os.X_OK):
        fail("no player's program at %s" % program)
    work = Path(tempfile.mkdtemp())
    try:
        run(program, seconds, left, work)
    except Failure as e:
        fail(str(e))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
