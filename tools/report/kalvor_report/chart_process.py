# SPDX-License-Identifier: GPL-2.0-or-later
"""The page's charts, drawn in a process of their own that is started before the swap file is
read: loading matplotlib is most of a page's fixed cost, and so it runs beside the reading on
another core. The process is this program's own child and speaks only to it, over two pipes.
Where it cannot start or fails, the charts are drawn here, as they were."""

import os
import pickle
import signal
import struct

_LENGTH = struct.Struct("<Q")


def _write(fd, value):
    data = pickle.dumps(value, protocol=pickle.HIGHEST_PROTOCOL)
    view = memoryview(_LENGTH.pack(len(data)) + data)
    while view:
        view = view[os.write(fd, view):]


def _read_exactly(fd, n):
    parts = []
    while n:
        part = os.read(fd, min(n, 1 << 20))
        if not part:
            raise EOFError
        parts.append(part)
        n -= len(part)
    return b"".join(parts)


def _read(fd):
    (n,) = _LENGTH.unpack(_read_exactly(fd, _LENGTH.size))
    return pickle.loads(_read_exactly(fd, n))


def _serve(requests, answers):
    """The child: loads the charts, then draws what it is asked until the parent lets go."""
    # Ctrl+C and a terminal's hang-up are the parent's to handle; the child ends with its pipe.
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGHUP, signal.SIG_IGN)
    try:
        from . import charts
    except Exception as e:  # noqa: BLE001  (any failure only sends the parent back to itself)
        charts, failure = None, repr(e)
    while True:
        try:
            name, args = _read(requests)
        except (EOFError, OSError):
            return
        try:
            if charts is None:
                raise RuntimeError(failure)
            _write(answers, ("ok", getattr(charts, name)(*args)))
        except Exception as e:  # noqa: BLE001
            _write(answers, ("failed", repr(e)))


class ChartDrawer:
    """score_chart, verdict_chart and later_chart as in the charts module, from the child when it
    is there."""

    def __init__(self):
        self._requests = self._answers = None
        try:
            to_child, requests = os.pipe()
            answers, from_child = os.pipe()
            pid = os.fork()
        except OSError:
            return
        if pid == 0:
            os.close(requests)
            os.close(answers)
            try:
                _serve(to_child, from_child)
            finally:
                os._exit(0)
        os.close(to_child)
        os.close(from_child)
        self._pid, self._requests, self._answers = pid, requests, answers

    def _draw(self, name, *args):
        if self._requests is not None:
            try:
                _write(self._requests, (name, args))
                status, value = _read(self._answers)
                if status == "ok":
                    return value
            except (EOFError, OSError):
                pass
            self.close()
        from . import charts
        return getattr(charts, name)(*args)

    def score_chart(self, series, deals):
        return self._draw("score_chart", series, deals)

    def verdict_chart(self, deals):
        return self._draw("verdict_chart", deals)

    def later_chart(self, deals):
        return self._draw("later_chart", deals)

    def close(self):
        if self._requests is None:
            return
        os.close(self._requests)
        os.close(self._answers)
        self._requests = self._answers = None
        try:
            os.waitpid(self._pid, 0)
        except ChildProcessError:
            pass
