# SPDX-License-Identifier: GPL-2.0-or-later
"""Two sshfs mounts of one scratch directory over loopback, made as the system tests make them
(tests/system/sshfs_game.py: a private sshd on a free port, -o direct_io,attr_timeout=0), for the
benchmarks that run the game on a network file system."""

import contextlib
import shutil
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "system"))
import kalvor_system  # noqa: E402
import sshfs_game  # noqa: E402


@contextlib.contextmanager
def sshfs_room(bindir):
    """Yields (directory on the disk, mount 1, mount 2); unmounts and removes it all after."""
    work = None
    try:
        with kalvor_system.Cleanup() as cleanup:
            try:
                work, data, m1, m2 = sshfs_game.prepare(Path(bindir), cleanup)
            except (kalvor_system.Skip, kalvor_system.Failure) as e:
                raise SystemExit("sshfs: %s" % e)
            yield data, m1, m2
    finally:
        if work is not None:
            shutil.rmtree(work, ignore_errors=True)
