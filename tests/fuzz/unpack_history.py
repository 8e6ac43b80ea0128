#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-2.0-or-later
"""Unpacks a fuzz target's history (input_history.cpp) into one file an input, named in the
order they ran (000001, 000002, ...), and prints how many it wrote. The last is the input that
was running when the target stopped.
    unpack_history.py HISTORY OUTDIR
"""
import os
import struct
import sys

KEPT = 64
SLOT_BYTES = 64 * 1024
HEADER = 16
SLOT = 8 + SLOT_BYTES


def main():
    history, outdir = sys.argv[1], sys.argv[2]
    with open(history, 'rb') as f:
        data = f.read()
    if len(data) != HEADER + KEPT * SLOT or data[:8] != b'KFHIST1\0':
        sys.exit(f'unpack_history.py: {history} is no fuzz history')
    (added,) = struct.unpack_from('<Q', data, 8)
    os.makedirs(outdir, exist_ok=True)
    first = max(0, added - KEPT)
    for n in range(first, added):
        at = HEADER + (n % KEPT) * SLOT
        (size,) = struct.unpack_from('<Q', data, at)
        if size > SLOT_BYTES:
            sys.exit(f'unpack_history.py: input {n + 1} has {size} bytes, more than were kept')
        with open(os.path.join(outdir, f'{n + 1:06d}'), 'wb') as out:
            out.write(data[at + 8:at + 8 + size])
    print(added - first)


if __name__ == '__main__':
    main()
