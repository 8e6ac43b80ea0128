# SPDX-License-Identifier: GPL-2.0-or-later
"""Records out of the swap file's bytes, passed over exactly as the programs' reader passes them:
a 0x01 always starts a record, so a 0x01 inside a record abandons it; a 0x01 not followed by 0x02
is a stray byte; inside the sender only 0x03 ends the field, inside the recipient only 0x04,
inside the body only 0x05, the other framing bytes being part of the field; a record whose 0x05
is not among its first LONGEST_RECORD bytes is broken off; a record that the end of the data cuts
short is left for later, its 0x01 being where reading goes on.

The fields come as the programs keep them (the first 10, 10 and 100 bytes, up to a zero byte), or
whole (whole=True) for those who look at what was written.

A file is read forward once, a block at a time, keeping no more than a block and the start of one
record; holes that the file system can tell of are passed over unread."""

import errno
import os
import re
from typing import NamedTuple

from .framing import BODY_WIDTH, LONGEST_RECORD, NAME_WIDTH, record_end

__all__ = ["BLOCK", "Record", "Selection", "parse", "records", "tiles", "read_file",
           "read_records"]

BLOCK = 1 << 20

# A failed match at a 0x01 is taken up again at the next byte, and so at the next 0x01, which is
# where the programs' reader starts its next record too.
_RECORD = re.compile(rb"\x01\x02([^\x01\x03]*)\x03([^\x01\x04]*)\x04([^\x01\x05]*)\x05")
# What is left of a record that the end of the data cut short.
_CUT = re.compile(rb"\x01(?:\x02[^\x01\x03]*(?:\x03[^\x01\x04]*(?:\x04[^\x01\x05]*)?)?)?\Z")


class Record(NamedTuple):
    offset: int      # of its 0x01
    sender: bytes
    recipient: bytes
    body: bytes


def _kept(raw, keep):
    # A reader keeps the first bytes of a field and takes them as a zero-terminated string.
    raw = raw[:keep]
    zero = raw.find(b"\0")
    return raw if zero < 0 else raw[:zero]


class Selection:
    """A search for the records of some senders (each shorter than 10 bytes) whose bodies begin
    with one of some kinds, found at memory speed rather than a record at a time: it looks for
    the 0x04 and kind pair where such a record's recipient ends and its body begins, and tries
    the record around it, which starts at the last 0x01 before it. It finds exactly the records
    of those that parse finds, since whether a 0x01 starts a record depends on nothing before
    it; each 0x01 is tried at most once, so that a file full of the pair costs no more than its
    records. Pass it to parse and read_records as selection."""

    def __init__(self, senders, kinds):
        assert all(len(s) < NAME_WIDTH for s in senders)
        names = b"|".join(re.escape(s) for s in senders)
        letters = re.escape(b"".join(kinds))
        # A sender is taken up to a zero byte: whatever follows one does not count.
        self._record = re.compile(rb"\x01\x02((?:" + names + rb")(?:\x00[^\x01\x03]*)?)"
                                  rb"\x03([^\x01\x04]*)\x04([" + letters + rb"][^\x01\x05]*)\x05")
        self._mark = re.compile(rb"\x04[" + letters + rb"]")

    def finditer(self, data, pos=0):
        after = pos  # the end of the last record found, where the next may start
        while True:
            mark = self._mark.search(data, pos)
            if mark is None:
                return
            at = mark.start()
            # A record begun further back than the longest is broken off.
            start = data.rfind(b"\x01", max(after, at - LONGEST_RECORD), at)
            m = self._record.match(data, start) if start >= 0 else None
            if m is not None:
                yield m
                pos = after = m.end()
                continue
            # Every pair up to the next 0x01 belongs to the record that did not match.
            pos = data.find(b"\x01", at)
            if pos < 0:
                return


def parse(data, base=0, start=0, whole=False, selection=None):
    """The complete records in data (the file's bytes from offset base on) from index start on,
    all of them or those selection finds, and the offset where reading goes on: behind the data,
    or at the 0x01 of a record cut short by its end and still shorter than LONGEST_RECORD.
    Returns (records, offset)."""
    out = []
    end = start
    for m in (selection or _RECORD).finditer(data, start):
        end = m.end()
        # Longer than the limit: broken off. No 0x01 lies inside it, so the next record cannot
        # start before its end, where the search goes on.
        if end - m.start() > LONGEST_RECORD:
            continue
        sender, recipient, body = m.groups()
        if not whole:
            sender, recipient = _kept(sender, NAME_WIDTH), _kept(recipient, NAME_WIDTH)
            body = _kept(body, BODY_WIDTH)
        out.append(Record(base + m.start(), sender, recipient, body))
    tail = data.rfind(b"\x01", end)
    if tail >= 0 and len(data) - tail < LONGEST_RECORD and _CUT.match(data, tail):
        return out, base + tail
    return out, base + len(data)


def records(data, start=0, whole=False):
    """The complete records in data from index start on, their offsets indexes into data."""
    return parse(data, start=start, whole=whole)[0]


def tiles(data, start=0):
    """True when the bytes from start on are complete records and nothing else."""
    at = start
    for rec in records(data, start, whole=True):
        if rec.offset != at:
            return False
        at = record_end(*rec)
    return at == len(data)


def read_file(path):
    """A file's bytes, b"" when it is missing: for a file of one's own (the tests' and the
    benchmarks' scratch games). A game directory's swap file is opened with opening.open_swap."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


def _next_data(fd, pos):
    """Where data goes on at or behind pos, as the file system tells: pos itself where it cannot
    tell, the end of the file where only a hole is left."""
    try:
        size = os.fstat(fd).st_size  # first: data appended after the look is not passed over
        return os.lseek(fd, pos, os.SEEK_DATA)
    except OSError as e:
        if e.errno == errno.ENXIO:
            return max(pos, size)
        return pos  # no such question here (EINVAL, ENOTSUP, ...): the zeros are read


def read_records(fd, place, end=None, block=BLOCK, stopping=None, whole=False, selection=None):
    """Every complete record (or those selection finds) of the open file descriptor fd from place
    on, to end or to the end of the file. Yields Records; returns (as StopIteration's value) the
    offset where a later read goes on, or None when stopping() (asked after every block) said to
    stop."""
    begun = b""   # the bytes of a record cut by the last block, from its 0x01 on
    pos = place   # where the next block starts; begun ends there
    look = True   # where a hole may start: at the start, behind a block that ends in zeros
    while end is None or pos < end:
        if look:
            data_at = _next_data(fd, pos)
            if end is not None:
                data_at = min(data_at, end)
            # Zero bytes frame nothing: between records a hole is passed over; inside a record
            # only one that takes the record past its limit, which breaks it off.
            if data_at > pos and (not begun or data_at - (pos - len(begun)) > LONGEST_RECORD):
                begun, pos = b"", data_at
                continue
        data = os.pread(fd, block if end is None else min(block, end - pos), pos)
        if not data:
            break
        start = pos - len(begun)
        pos += len(data)
        buf = begun + data if begun else data
        recs, nxt = parse(buf, start, whole=whole, selection=selection)
        yield from recs
        begun = buf[nxt - start:]
        look = data[-1] == 0
        if stopping is not None and stopping():
            return None
    return pos - len(begun)
