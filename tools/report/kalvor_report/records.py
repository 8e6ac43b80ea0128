# SPDX-License-Identifier: GPL-2.0-or-later
"""Records out of the swap file's bytes, passed over exactly as the game's own reader passes
them: a 0x01 always starts a record, so a 0x01 inside a record abandons it; a 0x01 not followed
by 0x02 is a stray byte; a record whose 0x05 is not among its first RECORD_LIMIT bytes is broken
off; a record that the end of the data cuts short is left for later.

The file is read forward once, a block at a time, keeping no more than a block and the start of
one record; holes that the file system can tell of are passed over unread."""

import errno
import os
import re
from typing import NamedTuple

# The longest record, from its 0x01 to its 0x05, as the game's reader takes it. The game writes
# at most 125 bytes; a longer one can only be hostile, and without a bound one that never ends
# would have to be kept and read again whole.
RECORD_LIMIT = 65536
BLOCK = 1 << 20

# Inside the sender only 0x03 ends the field, inside the recipient only 0x04, inside the body
# only 0x05; the other framing bytes are part of the field, and a 0x01 breaks the record off.
# A failed match at a 0x01 is taken up again at the next 0x01, which is where the game's reader
# starts its next record too.
_RECORD = re.compile(rb"\x01\x02([^\x01\x03]*)\x03([^\x01\x04]*)\x04([^\x01\x05]*)\x05")
# The records that split a file into games and sum each game up: the server's (its deals, logins
# and answers to a probe) and a starting server's probe. A record matches here exactly when it
# matches _RECORD and is one of those: whether a 0x01 starts a record depends on nothing before
# it, so the search may pass every other record over without looking at it in Python.
_SPLITTING = re.compile(rb"\x01\x02((?:SERVER|\$\$\$\$\$\$\$)(?:\x00[^\x01\x03]*)?)"
                        rb"\x03([^\x01\x04]*)\x04([gqxw][^\x01\x05]*)\x05")
# Each of them holds this pair where its recipient ends and its body begins, and few other
# records do: the search looks for the pair (at memory speed, not a record at a time) and tries
# the record around it, which starts at the last 0x01 before it.
_SPLITTING_MARK = re.compile(rb"\x04[gqxw]")


class _Splitting:
    """SPLITTING.finditer(data): what _SPLITTING.finditer(data) finds, found faster. Each 0x01
    is tried at most once, so that a file full of the pair costs no more than its records."""

    @staticmethod
    def finditer(data):
        pos = after = 0  # after: the end of the last record found, where the next may start
        while True:
            mark = _SPLITTING_MARK.search(data, pos)
            if mark is None:
                return
            at = mark.start()
            # A record begun further back than the longest is broken off.
            start = data.rfind(b"\x01", max(after, at - RECORD_LIMIT), at)
            m = _SPLITTING.match(data, start) if start >= 0 else None
            if m is not None:
                yield m
                pos = after = m.end()
                continue
            # Every pair up to the next 0x01 belongs to the record that did not match.
            pos = data.find(b"\x01", at)
            if pos < 0:
                return


SPLITTING = _Splitting()
# What is left of a record that the end of the data cut short.
_CUT = re.compile(rb"\x01(?:\x02[^\x01\x03]*(?:\x03[^\x01\x04]*(?:\x04[^\x01\x05]*)?)?)?\Z")


class Record(NamedTuple):
    offset: int      # of its 0x01
    sender: bytes
    recipient: bytes
    body: bytes


def _field(raw, keep):
    # A reader keeps the first bytes of a field and takes them as a zero-terminated string.
    if len(raw) > keep:
        raw = raw[:keep]
    if b"\0" in raw:
        raw = raw[:raw.index(b"\0")]
    return raw


def parse(data, base=0, pattern=_RECORD):
    """The whole records (those pattern finds) in data (bytes of the file from offset base on),
    and the offset where reading goes on: behind the data, or at the 0x01 of a record cut short
    by its end and still shorter than RECORD_LIMIT."""
    out = []
    end = 0
    for m in pattern.finditer(data):
        end = m.end()
        # Longer than the limit: broken off. No 0x01 lies inside it, so the next record cannot
        # start before its end, where the search goes on.
        if end - m.start() > RECORD_LIMIT:
            continue
        sender, recipient, body = m.groups()
        out.append(Record(base + m.start(), _field(sender, 10), _field(recipient, 10),
                          _field(body, 100)))
    tail = data.rfind(b"\x01", end)
    if tail >= 0 and len(data) - tail < RECORD_LIMIT and _CUT.match(data, tail):
        return out, base + tail
    return out, base + len(data)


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


def read_records(fd, place, end=None, block=BLOCK, stopping=None, pattern=_RECORD):
    """Every whole record of the open file descriptor fd from place on (to end, or to the end
    of the file). Yields Records; returns (as StopIteration's value) the offset where a later
    read goes on, or None when stopping() (asked after every block) said to stop."""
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
            if data_at > pos and (not begun or data_at - (pos - len(begun)) > RECORD_LIMIT):
                begun, pos = b"", data_at
                continue
        data = os.pread(fd, block if end is None else min(block, end - pos), pos)
        if not data:
            break
        start = pos - len(begun)
        pos += len(data)
        buf = begun + data if begun else data
        recs, nxt = parse(buf, start, pattern)
        yield from recs
        begun = buf[nxt - start:]
        look = data[-1] == 0
        if stopping is not None and stopping():
            return None
    return pos - len(begun)
