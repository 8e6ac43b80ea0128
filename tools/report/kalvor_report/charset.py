# SPDX-License-Identifier: GPL-2.0-or-later
"""Names and texts as players see them: every byte as its glyph in the PC character set (code
page 437), the mapping the server's console uses. 0xFF is the PC's blank."""

_GLYPHS = (
    " ☺☻♥♦♣♠•◘○◙♂♀♪♫☼"  # 00
    "►◄↕‼¶§▬↨↑↓→←∟↔▲▼"  # 10
    " !\"#$%&'()*+,-./"  # 20
    "0123456789:;<=>?"  # 30
    "@ABCDEFGHIJKLMNO"  # 40
    "PQRSTUVWXYZ[\\]^_"  # 50
    "`abcdefghijklmno"  # 60
    "pqrstuvwxyz{|}~⌂"  # 70
    "ÇüéâäàåçêëèïîìÄÅ"  # 80
    "ÉæÆôöòûùÿÖÜ¢£¥₧ƒ"  # 90
    "áíóúñÑªº¿⌐¬½¼¡«»"  # A0
    "░▒▓│┤╡╢╖╕╣║╗╝╜╛┐"  # B0
    "└┴┬├─┼╞╟╚╔╩╦╠═╬╧"  # C0
    "╨╤╥╙╘╒╓╫╪┘┌█▄▌▐▀"  # D0
    "αßΓπΣσµτΦΘΩδ∞φε∩"  # E0
    "≡±≥≤⌠⌡÷≈°∙·√ⁿ²■\xa0"  # F0
)
assert len(_GLYPHS) == 256


def pc_text(raw):
    """The text a player sees for the bytes raw."""
    return "".join(_GLYPHS[b] for b in raw)


# The bytes of a text typed as players see it: the first code of each glyph (a space is 0x20).
_CODES = {}
for _code, _glyph in enumerate(_GLYPHS):
    _CODES.setdefault(_glyph, _code)
_CODES[" "] = 0x20


def pc_bytes(text):
    """The bytes whose glyphs are text, or None when a character is no PC glyph."""
    try:
        return bytes(_CODES[c] for c in text)
    except KeyError:
        return None
