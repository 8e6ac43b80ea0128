# SPDX-License-Identifier: GPL-2.0-or-later
"""A swap record's framing: 0x01 0x02 sender 0x03 recipient 0x04 body 0x05, back to back with
nothing between records. The programs write at most 10, 10 and 100 bytes of the fields (125 bytes
a record) and keep as much of each field when they read one."""

__all__ = ["FILE_NAME", "START", "AFTER_START", "END_SENDER", "END_RECIPIENT", "END_BODY",
           "FRAMING", "NAME_WIDTH", "BODY_WIDTH", "LONGEST_SENT", "LONGEST_RECORD", "SERVER",
           "ALL", "STARTING_SERVER", "record", "record_end", "sendable", "takes"]

START = b"\x01"           # always begins a record
AFTER_START = b"\x02"     # must follow the 0x01 at once
END_SENDER = b"\x03"      # only this ends the sender
END_RECIPIENT = b"\x04"   # only this ends the recipient
END_BODY = b"\x05"        # only this ends the body
FRAMING = START + AFTER_START + END_SENDER + END_RECIPIENT + END_BODY

NAME_WIDTH = 10           # sender and recipient, as written and as kept by a reader
BODY_WIDTH = 100
LONGEST_SENT = 5 + 2 * NAME_WIDTH + BODY_WIDTH  # 125: the longest record the programs write

# A record whose 0x05 is not among its first LONGEST_RECORD bytes is broken off there, as the
# programs' reader does: the game writes 125 bytes at most, and without a bound a record that
# never ends would have to be kept and read again whole.
LONGEST_RECORD = 65536

FILE_NAME = "kalvor.swp"  # in the game's directory

# The names that never belong to a player.
SERVER = b"SERVER"
ALL = b"ALL"
STARTING_SERVER = b"$$$$$$$"


def record(sender, recipient, body):
    """The bytes of one record, the fields as given (nothing cut or cleaned: see sendable)."""
    return START + AFTER_START + sender + END_SENDER + recipient + END_RECIPIENT + body + END_BODY


def record_end(offset, sender, recipient, body):
    """Where reading goes on behind a record at offset whose fields were read whole."""
    return offset + len(sender) + len(recipient) + len(body) + 5


def _clean(field, width):
    # As Send writes a field: its first bytes up to a zero byte (a C string ends there), cut to
    # width, the framing bytes made "_".
    field = field.split(b"\0", 1)[0][:width]
    return field.translate(_UNDERSCORED)


_UNDERSCORED = bytes.maketrans(FRAMING, b"_" * len(FRAMING))


def sendable(sender, recipient, body):
    """The record as the programs' Send writes it: the fields cut to 10, 10 and 100 bytes and
    their framing bytes made "_". A comma left in either name is a ValueError (Send ends its
    program there)."""
    sender, recipient = _clean(sender, NAME_WIDTH), _clean(recipient, NAME_WIDTH)
    if b"," in sender or b"," in recipient:
        raise ValueError("a comma in a sender or recipient name")
    return record(sender, recipient, _clean(body, BODY_WIDTH))


def takes(statname, recipient):
    """Whether a reader with the recipient list statname (names separated by commas, each
    counting with its first 10 bytes) takes a record for recipient, as the programs decide it:
    the recipient's first 10 bytes, up to a zero byte, against each piece."""
    name = recipient[:NAME_WIDTH].split(b"\0", 1)[0]
    return any(name == piece[:NAME_WIDTH] for piece in statname.split(b","))
