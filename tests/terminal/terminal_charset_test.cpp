// SPDX-License-Identifier: GPL-2.0-or-later
// The PC glyphs the server's console shows for every byte.
#include "platform/terminal/terminal_charset.h"

#include <gtest/gtest.h>

namespace platform {
namespace {

TEST(PcCharset, KnownGlyphs) {
    struct Case {
        uint8_t byte;
        char32_t glyph;
    };
    const Case cases[] = {
        {0x00, U' '},      {0x01, U'\u263A'}, {0x07, U'\u2022'}, {0x0A, U'\u25D9'},
        {0x18, U'\u2191'}, {0x1B, U'\u2190'}, {0x20, U' '},      {0x41, U'A'},
        {0x7E, U'~'},      {0x7F, U'\u2302'}, {0x80, U'\u00C7'}, {0x9B, U'\u00A2'},
        {0x9D, U'\u00A5'}, {0xAF, U'\u00BB'}, {0xB3, U'\u2502'}, {0xDB, U'\u2588'},
        {0xE1, U'\u00DF'}, {0xE3, U'\u03C0'}, {0xFE, U'\u25A0'}, {0xFF, U'\u00A0'},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(pc_glyph(c.byte), c.glyph) << "byte " << int{c.byte};
    }
}

// Whatever a name holds, the terminal is never handed a control character (C0, DEL or C1).
TEST(PcCharset, NoByteShowsAsAControlCharacter) {
    for (int b = 0; b < 256; ++b) {
        for (bool unicode : {true, false}) {
            const char32_t shown = shown_glyph(static_cast<uint8_t>(b), unicode);
            EXPECT_FALSE(shown < 0x20 || (shown >= 0x7F && shown < 0xA0))
                << "byte " << b << (unicode ? " (unicode)" : " (ascii)");
        }
    }
}

TEST(PcCharset, TerminalsWithoutUnicodeShowPrintableAsciiElseQuestionMark) {
    EXPECT_EQ(shown_glyph('k', false), U'k');
    EXPECT_EQ(shown_glyph(0x1B, false), U'?');
    EXPECT_EQ(shown_glyph(0x7F, false), U'?');
    EXPECT_EQ(shown_glyph(0x9B, false), U'?');
    EXPECT_EQ(shown_glyph(0x00, false), U' ');
    EXPECT_EQ(shown_glyph(0x9B, true), U'\u00A2');
}

TEST(PcCharset, TypedCharactersMapBackToTheirBytes) {
    for (int b = 1; b < 0xFF; ++b) {
        if (b == 0x20) continue;
        EXPECT_EQ(pc_byte_of(pc_glyph(static_cast<uint8_t>(b))), b);
    }
    EXPECT_EQ(pc_byte_of(U' '), 0x20);
    EXPECT_EQ(pc_byte_of(U'\u20AC'), -1);  // the euro sign is not in the PC set
}

}  // namespace
}  // namespace platform
