# SPDX-License-Identifier: GPL-2.0-or-later
"""Two sshfs mounts of one scratch directory over loopback, made as the system tests make them
(tests/system/sshfs_game.py: a private sshd on a free port, -o direct_io,attr_timeout=0), for the
benchmarks that run the game on a network file system. It imports the system tests' modules by
the tests' Python path (bench/python_path.sh)."""

import contextlib
import shutil
from pathlib import Path

import kalvor_system
import sshfs_game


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
