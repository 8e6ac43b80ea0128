# SPDX-License-Identifier: GPL-2.0-or-later
"""A program run as another user (nobody, for tests run as root) cannot reach a build inside a
directory that only its owner may enter (/root, a 0700 home): it runs from a copy in a place
every user may enter, with the sanitizers' suppression files it is told of copied beside it, in
game directories that user owns."""

import os
import shutil
import stat
import tempfile
from pathlib import Path

from kalvor_harness import Skip

SANITIZER_OPTIONS = ("ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS")


def open_to_all(path):
    """Every directory from / down to path may be entered by anybody."""
    path = Path(path).resolve()
    for directory in [path, *path.parents]:
        try:
            if not directory.stat().st_mode & stat.S_IXOTH:
                return False
        except OSError:
            return False
    return True


def reachable_base():
    """Where a place for another user can be made: the temporary directory, else /tmp."""
    for base in (tempfile.gettempdir(), "/tmp"):
        if open_to_all(base):
            return base
    raise Skip("no temporary directory that every user may enter, for a program run as another "
               "user")


class OtherUser:
    """The place another user (uid, gid) runs from: copies of the programs, and game
    directories of its own. close() removes it."""

    def __init__(self, uid, gid):
        self.uid, self.gid = uid, gid
        self.dir = Path(tempfile.mkdtemp(prefix="kalvor-other-user-", dir=reachable_base()))
        self.dir.chmod(0o755)
        self.copies = {}

    def copy(self, path):
        """The file copied into the place, readable and runnable by all."""
        path = Path(path).resolve()
        if path not in self.copies:
            copy = self.dir / f"{len(self.copies)}-{path.name}"
            shutil.copyfile(path, copy)
            copy.chmod(0o755)
            self.copies[path] = copy
        return self.copies[path]

    def env_words(self, environ=None):
        """VAR=value words that point the sanitizers' options at copies of their files."""
        environ = os.environ if environ is None else environ
        words = []
        for var in SANITIZER_OPTIONS:
            if var not in environ:
                continue
            options = []
            for option in environ[var].split(":"):
                key, sep, value = option.partition("=")
                if sep and key == "suppressions" and os.path.isfile(value):
                    option = f"{key}={self.copy(value)}"
                options.append(option)
            words.append(f"{var}={':'.join(options)}")
        return words

    def argv(self, argv):
        """argv (a program and its arguments) as the other user runs it: the program's copy."""
        program, *rest = map(str, argv)
        words = self.env_words()
        return [*(["env", *words] if words else []), str(self.copy(program)), *rest]

    def setpriv(self, argv):
        """argv run as the other user, with no supplementary groups."""
        return ["setpriv", f"--reuid={self.uid}", f"--regid={self.gid}", "--clear-groups",
                *self.argv(argv)]

    def game_dir(self, name):
        """A directory in the place that the other user owns."""
        path = self.dir / name
        path.mkdir()
        os.chown(path, self.uid, self.gid)
        return path

    def close(self):
        shutil.rmtree(self.dir, ignore_errors=True)
