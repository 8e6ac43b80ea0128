// SPDX-License-Identifier: GPL-2.0-or-later
// Text in the compiled-in 8x8 PC font: glyph shapes, both scales, the transparent background and
// clipping at the frame's edges.
#include <gtest/gtest.h>

#include <string>

#include "platform/pc/font.h"
#include "platform/pc/frame.h"
#include "tests/frame/picture.h"

namespace {

using platform::Frame;
using platform::kPcFont;
using Rows = std::vector<std::string>;

// The font table is checked first, then the text drawn from it. A character code picks eight bytes
// from kPcFont, one for each row from the top, and glyph_rows turns them into strings that can be
// compared by eye. Frame's text takes the top left corner of the first glyph and a scale, and
// draws in the colour set before the call. Its pixels are compared with written-out shapes, with
// the font's own bits or with plain counts.
Rows glyph_rows(uint8_t code) {
    Rows rows;
    for (uint8_t bits : kPcFont[code]) {
        std::string row;
        // The top bit is the leftmost pixel: 0x38 gives "..###...".
        for (int col = 0; col < 8; ++col) row += (bits & (0x80 >> col)) ? '#' : '.';
        rows.push_back(row);
    }
    return rows;
}

int set_pixels(uint8_t code) {
    int n = 0;
    for (uint8_t bits : kPcFont[code]) n += __builtin_popcount(bits);
    return n;
}

TEST(PcFont, GlyphsTheGameDrawsHaveThePcShapes) {
    struct Case {
        uint8_t code;
        Rows shape;
    };
    const Case cases[] = {
        {24,
         {"...##...", "..####..", ".######.", "...##...", "...##...", "...##...", "...##...",
          "........"}},
        {0x9B,
         {"...##...", "...##...", ".######.", "##......", "##......", ".######.", "...##...",
          "...##..."}},
        {0x9D,
         {"##..##..", "##..##..", ".####...", "######..", "..##....", "######..", "..##....",
          "..##...."}},
        {0xAF,
         {"........", "##..##..", ".##..##.", "..##..##", ".##..##.", "##..##..", "........",
          "........"}},
        {'A',
         {"..###...", ".##.##..", "##...##.", "#######.", "##...##.", "##...##.", "##...##.",
          "........"}},
    };
    // The braces make the code an int, so a failure prints it as a number and not as a character.
    for (const Case& c : cases) EXPECT_EQ(glyph_rows(c.code), c.shape) << "code " << int{c.code};
}

TEST(PcFont, ControlCodesAreGlyphsToo) {
    // Line feed (10) and carriage return (13) have shapes in the table like letters.
    for (int code : {1, 10, 13, 24, 25, 26, 27})
        EXPECT_GT(set_pixels(static_cast<uint8_t>(code)), 0) << code;
    EXPECT_EQ(set_pixels(0), 0);
    EXPECT_EQ(set_pixels(' '), 0);
    EXPECT_EQ(set_pixels(255), 0);
}

TEST(Text, ScaleOneDrawsTheGlyphInTheDrawingColourOverTheBackground) {
    Frame frame;
    frame.set_fill(1);
    frame.bar(0, 0, 30, 12);
    frame.set_colour(14);
    // A takes columns 2 to 9 and the arrow 10 to 17, in rows 3 to 10. With a pixel around them the
    // picture is 18 wide and 10 high.
    frame.text(2, 3, "A\x18", 1);
    // One pixel of background around the two glyphs, which stand side by side 8 pixels apart.
    const Rows a = {"..###...", ".##.##..", "##...##.", "#######.",
                    "##...##.", "##...##.", "##...##.", "........"};
    const Rows arrow = {"...##...", "..####..", ".######.", "...##...",
                        "...##...", "...##...", "...##...", "........"};
    Rows expected = {std::string(18, '1')};
    for (int row = 0; row < 8; ++row) expected.push_back("." + a[row] + arrow[row] + ".");
    expected.push_back(std::string(18, '1'));
    for (std::string& row : expected) {
        // Unset font pixels must show the bar's colour 1, just as the surrounding pixels do; set
        // ones become E, which is 14.
        for (char& c : row) c = c == '#' ? 'E' : '1';
    }
    EXPECT_EQ(picture(frame, 1, 2, 18, 11), expected);
}

TEST(Text, ScaleThreeMakesEveryFontPixelA3x3Block) {
    Frame frame;
    frame.set_fill(2);
    frame.bar(0, 0, 100, 40);
    frame.set_colour(15);
    frame.text(5, 7, "\x18\x18", 3);
    for (int i = 0; i < 2; ++i) {
        const int left = 5 + 24 * i;
        for (int y = 0; y < 24; ++y) {
            for (int x = 0; x < 24; ++x) {
                // Dividing by 3 leads back to the font pixel: x = 11, y = 4 is column 3 of row 1,
                // which is set in the arrow.
                bool set = kPcFont[24][y / 3] & (0x80 >> (x / 3));
                EXPECT_EQ(frame.pixel(left + x, 7 + y), set ? 15 : 2) << i << ": " << x << "," << y;
            }
        }
    }
    // Two glyphs end at 5 + 48 = 53, so columns 4 and 53 are the first ones outside.
    EXPECT_EQ(frame.pixel(4, 7 + 3), 2);
    EXPECT_EQ(frame.pixel(53, 7 + 3), 2);
}

TEST(Text, RunsPastTheRightEdgeWithoutWrapping) {
    Frame frame;
    frame.set_colour(15);
    const std::string line(300, '\xDB');  // the full block: every pixel of every glyph set
    frame.text(600, 10, line, 1);
    // From column 600 there is room for 40 columns, five glyphs of the 300.
    EXPECT_EQ(count_colour(frame, 15), 40 * 8);
    EXPECT_EQ(frame.pixel(639, 17), 15);
    // A pixel written past column 639 of row 17 would land here if rows ran on into each other.
    EXPECT_EQ(frame.pixel(0, 18), 0);  // nothing wraps to the next line

    Frame big;
    big.set_colour(15);
    big.text(630, 470, line, 3);
    // The first block is cut on both sides after 10 pixels, in the middle of a font pixel.
    EXPECT_EQ(count_colour(big, 15), 10 * 10);
}

TEST(Text, StartsLeftOfTheFrameAndShowsItsVisiblePart) {
    Frame frame;
    frame.set_colour(12);
    frame.text(-12, 0, "AA", 1);  // the first glyph wholly outside, the second cut after 4 columns
    Rows expected;
    for (const std::string& row : glyph_rows('A')) {
        std::string visible;
        // The second A starts at -4, so its columns 4 to 7 land on frame columns 0 to 3.
        for (char c : row.substr(4)) visible += c == '#' ? 'C' : '.';
        expected.push_back(visible);
    }
    EXPECT_EQ(picture(frame, 0, 0, 3, 7), expected);
    // Its rows give 1 + 2 + 2 + 3 + 2 + 2 + 2 pixels. Counting over the whole frame also shows
    // that the first A left nothing elsewhere.
    EXPECT_EQ(count_colour(frame, 12), 14);  // the right half of A
}

}  // namespace
