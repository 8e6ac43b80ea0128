# SPDX-License-Identifier: GPL-2.0-or-later
"""The swap file from the shell, for scripts that must not spell records themselves:
  python3 -m kalvor_swap dealt FILE [--since OFFSET]   exit 0 once the server has dealt behind
                                                        OFFSET (1: not yet, or no file)
  python3 -m kalvor_swap deal FILE N N N N [--players P] [--seconds S]
                                                        appends a deal from SERVER to ALL
  python3 -m kalvor_swap send FILE SENDER RECIPIENT BODY
                                                        appends one record, the fields as given
  python3 -m kalvor_swap records FILE [--since OFFSET] prints the complete records, one a line
"""

import argparse
import os
import sys

from . import framing, messages, reader, writer
from .opening import SwapFileRefused, open_swap


def _dealt(path, since):
    try:
        fd = open_swap(path)
    except OSError:  # missing, or refused: no deal there
        return False
    try:
        size = os.fstat(fd).st_size
        return any(r.sender == framing.SERVER and r.recipient == framing.ALL
                   and messages.kind(r.body) == messages.DEAL
                   for r in reader.read_records(fd, min(since, size), end=size))
    finally:
        os.close(fd)


def _printed(field):
    return field.decode("latin-1").encode("unicode_escape").decode("ascii")


def main(argv=None):
    ap = argparse.ArgumentParser(prog="python3 -m kalvor_swap", description=__doc__,
                                 formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="command", required=True)
    p = sub.add_parser("dealt")
    p.add_argument("file")
    p.add_argument("--since", type=int, default=0)
    p = sub.add_parser("deal")
    p.add_argument("file")
    p.add_argument("numbers", type=int, nargs=4)
    p.add_argument("--players", type=int, default=0)
    p.add_argument("--seconds", type=int, default=62, help="the seconds left plus 3")
    p = sub.add_parser("send")
    p.add_argument("file")
    for name in ("sender", "recipient", "body"):
        p.add_argument(name, type=os.fsencode)
    p = sub.add_parser("records")
    p.add_argument("file")
    p.add_argument("--since", type=int, default=0)
    args = ap.parse_args(argv)
    try:
        return _run(args)
    except OSError as e:
        why = e if isinstance(e, SwapFileRefused) else f"{args.file}: {e.strerror}"
        print(f"kalvor_swap: {why}", file=sys.stderr)
        return 2


def _run(args):
    if args.command == "dealt":
        return 0 if _dealt(args.file, args.since) else 1
    if args.command == "deal":
        body = messages.deal(args.numbers, args.players, seconds=args.seconds)
        writer.send(args.file, framing.SERVER, framing.ALL, body)
    elif args.command == "send":
        writer.send(args.file, args.sender, args.recipient, args.body)
    else:
        fd = open_swap(args.file)
        try:  # a block at a time, holes passed over: a file of any size
            for r in reader.read_records(fd, args.since, whole=True):
                print(r.offset, _printed(r.sender), _printed(r.recipient), _printed(r.body))
        finally:
            os.close(fd)
    return 0


if __name__ == "__main__":
    sys.exit(main())
