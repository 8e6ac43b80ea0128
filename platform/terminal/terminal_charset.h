// SPDX-License-Identifier: GPL-2.0-or-later
// The PC character set (code page 437) as Unicode, so that every byte the server writes is shown
// as the glyph a PC would show, and never reaches the terminal as a control character.
#pragma once

#include <cstdint>

namespace platform {

// The glyph of a PC byte: the smileys, arrows and card suits for 0x01..0x1F, the house for 0x7F,
// the accented letters, box drawing and Greek above 0x7F. Byte 0 and 0xFF show as blanks.
char32_t pc_glyph(uint8_t byte);

// The PC byte whose glyph is `c`, or -1 when the PC character set has none.
int pc_byte_of(char32_t c);

// What the terminal is given for a PC byte: the glyph where the terminal shows Unicode, else the
// byte itself where it is printable ASCII, else '?'.
char32_t shown_glyph(uint8_t byte, bool unicode_terminal);

}  // namespace platform
