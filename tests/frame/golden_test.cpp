// SPDX-License-Identifier: GPL-2.0-or-later
// A test card of every primitive and all 256 glyphs, compared with a reviewed golden image.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/frame.h"
#include "tests/support/png.h"

namespace {

using platform::Frame;

void window(Frame& f, int left, int top, int right, int bottom, uint8_t c) {
    f.set_fill(0);
    f.bar(left + 10, top + 10, right + 10, bottom + 10);
    f.set_fill(c);
    f.bar(left, top, right, bottom);
    f.set_colour(15);
    f.rectangle(left, top, right, bottom - 2);
}

Frame test_card() {
    Frame f;
    f.set_fill(8);
    f.bar(0, 0, 639, 479);

    // Title at scale 3 with a black copy 1 pixel right and down.
    f.set_colour(0);
    f.text(177, 9, "KALVOR FRAME", 3);
    f.set_colour(14);
    f.text(176, 8, "KALVOR FRAME", 3);

    // All 256 glyphs, 16 a row, on a blue window.
    window(f, 10, 40, 215, 250, 1);
    f.set_colour(15);
    for (int row = 0; row < 16; ++row) {
        std::string line;
        for (int col = 0; col < 16; ++col) line += static_cast<char>(row * 16 + col);
        for (int col = 0; col < 16; ++col)
            f.text(18 + 12 * col, 48 + 12 * row, line.substr(col, 1), 1);
    }

    // The 16 palette colours as bars, each outlined.
    window(f, 235, 40, 620, 120, 7);
    for (int c = 0; c < 16; ++c) {
        f.set_fill(static_cast<uint8_t>(c));
        f.bar(245 + 23 * c, 50, 262 + 23 * c, 90);
        f.set_colour(c == 15 ? 0 : 15);
        f.rectangle(245 + 23 * c, 50, 262 + 23 * c, 90);
        f.set_colour(0);
        f.text(249 + 23 * c, 100, std::string(1, "0123456789ABCDEF"[c]), 1);
    }

    // Lines in every direction from one centre.
    window(f, 235, 140, 420, 300, 0);
    f.set_colour(10);
    for (int i = 0; i <= 8; ++i) {
        f.line(327, 220, 247 + 20 * i, 150);
        f.line(327, 220, 247 + 20 * i, 290);
    }
    for (int i = 1; i < 7; ++i) {
        f.line(327, 220, 247, 150 + 20 * i);
        f.line(327, 220, 407, 150 + 20 * i);
    }

    // Circles and flood fills: the operation panel's selector dots and a larger ring.
    window(f, 440, 140, 620, 300, 3);
    f.set_colour(15);
    for (int y : {160, 175, 206}) f.circle(465, y, 5);
    f.set_fill(0);
    for (int y : {160, 175, 206}) f.flood_fill(465, y, 15);
    f.set_colour(12);
    f.set_fill(12);
    f.circle(465, 175, 2);
    f.flood_fill(465, 175, 12);
    f.set_colour(14);
    f.circle(550, 225, 50);
    f.circle(550, 225, 20);
    f.set_fill(5);
    f.flood_fill(550, 185, 14);  // the ring between the two circles
    f.set_colour(15);
    f.text(490, 156, "r5, r2 dots", 1);

    // Text at both scales over other colours, transparent; a line running past the right edge.
    window(f, 10, 320, 620, 440, 6);
    f.set_colour(11);
    f.text(20, 330, "Scale 1: The quick brown fox \x18 jumps over the lazy dog. \x9B\x9D\xAF", 1);
    f.set_fill(4);
    f.bar(20, 350, 200, 360);
    f.set_colour(15);
    f.text(20, 345, "Transparent over a red bar", 1);
    f.set_colour(14);
    f.text(20, 370, "Scale 3: 24 \x18 \x9B\x9D\xAF", 3);
    f.set_colour(10);
    f.text(20, 405, std::string(200, '=') + " this line runs off the right edge", 1);

    // A window whose shadow reaches past the frame's bottom right corner.
    window(f, 560, 455, 628, 478, 2);
    return f;
}

TEST(Golden, TestCardOfEveryPrimitiveAndGlyph) {
    EXPECT_TRUE(testpng::compare_with_golden(test_card(), "tests/frame/golden/test_card.png"));
}

}  // namespace
