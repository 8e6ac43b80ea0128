# SPDX-License-Identifier: GPL-2.0-or-later
"""Writing a file so that a reader sees the old one or the new one whole, never half of it, and
so that nothing is written through a link or another name that somebody put at its name: the
text goes to a new file beside it (made with O_EXCL, never through a link), renamed over it."""

import os
import tempfile


def write_atomically(path, text):
    path = os.path.abspath(path)
    folder = os.path.dirname(path)
    fd, tmp = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=folder)
    try:
        with os.fdopen(fd, "w", encoding="utf-8", newline="") as f:
            # mkstemp makes the file private; a report is for everybody who may read the
            # folder. On the descriptor: by name, a link put in its place would be followed.
            mask = os.umask(0)
            os.umask(mask)
            os.fchmod(f.fileno(), 0o666 & ~mask)
            f.write(text)
        # A rename replaces whatever has the name, a link too, and never writes through it.
        os.replace(tmp, path)
    except BaseException:
        try:
            os.unlink(tmp)
        except OSError:
            pass
        raise
