# SPDX-License-Identifier: GPL-2.0-or-later
"""The fields of a message body, read as the player's program reads them: anybody can write a
record, so a field that the body does not hold reads as 0 (or an empty name)."""


class BodyReader:
    def __init__(self, body, at=1):
        self.body = body
        self.at = at  # behind the kind letter

    def byte_field(self):
        """A one-byte field: the byte, unsigned, less "0"."""
        if self.at >= len(self.body):
            return 0
        self.at += 1
        return self.body[self.at - 1] - 0x30

    def letter(self):
        if self.at >= len(self.body):
            return b""
        self.at += 1
        return self.body[self.at - 1:self.at]

    def digits(self, width):
        """A digit field; negative values travel in ten's complement (the upper half of the
        field's range). Ends early where the body ends."""
        field = self.body[self.at:self.at + width]
        if len(field) == width and field.isdigit():  # the usual case: plain digits
            self.at += width
            value = int(field)
            return value - 10 ** width if value >= 10 ** width // 2 else value
        value = 0
        for _ in range(width):
            if self.at >= len(self.body):
                break
            value = value * 10 + (self.body[self.at] - 0x30)
            self.at += 1
        full = 10 ** width
        if value >= full // 2:
            value -= full
        return max(-2**31, min(value, 2**31 - 1))

    def rest(self):
        text = self.body[self.at:]
        self.at = len(self.body)
        return text
