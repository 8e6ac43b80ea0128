# SPDX-License-Identifier: GPL-2.0-or-later
"""Records out of the swap file's bytes, passed over exactly as the game's own reader passes
them: a 0x01 always starts a record, so a 0x01 inside a record abandons it; a 0x01 not followed
by 0x02 is a stray byte; a record that the end of the data cuts short is left for later."""

import re
from typing import NamedTuple

# Inside the sender only 0x03 ends the field, inside the recipient only 0x04, inside the body
# only 0x05; the other framing bytes are part of the field, and a 0x01 breaks the record off.
# A failed match at a 0x01 is taken up again at the next 0x01, which is where the game's reader
# starts its next record too.
_RECORD = re.compile(rb"\x01\x02([^\x01\x03]*)\x03([^\x01\x04]*)\x04([^\x01\x05]*)\x05")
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


def parse(data, base=0):
    """The whole records in data (bytes of the file from offset base on), and the offset where
    reading goes on: behind the data, or at the 0x01 of a record cut short by its end."""
    out = []
    end = 0
    for m in _RECORD.finditer(data):
        sender, recipient, body = m.groups()
        out.append(Record(base + m.start(), _field(sender, 10), _field(recipient, 10),
                          _field(body, 100)))
    if out:
        end = m.end()
    tail = data.rfind(b"\x01", end)
    if tail >= 0 and _CUT.match(data, tail):
        return out, base + tail
    return out, base + len(data)


def read_records(f, place, end=None, block=1 << 20):
    """Every whole record of the open file f from place on (to end, or to the end of the
    file), a block at a time. Yields Records; returns (as StopIteration's value) the offset
    where a later read goes on."""
    want = block
    while end is None or place < end:
        f.seek(place)
        data = f.read(want if end is None else min(want, end - place))
        if not data:
            break
        recs, nxt = parse(data, place)
        yield from recs
        if nxt == place and len(data) == want:
            want *= 2  # one record longer than a block: read it whole
            continue
        if nxt - place < len(data) and len(data) < want:
            place = nxt
            break  # the end of the file cut a record: it waits for a later read
        place, want = nxt, block
    return place


def iter_file(path, start=0):
    """Every whole record of the file at path from start on; returns where a later read goes
    on."""
    with open(path, "rb") as f:
        return (yield from read_records(f, start))
