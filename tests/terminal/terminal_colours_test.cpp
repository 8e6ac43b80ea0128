// SPDX-License-Identifier: GPL-2.0-or-later
// PC colours on ANSI terminals of each kind.
#include "platform/terminal/terminal_colours.h"

#include <gtest/gtest.h>

#include <set>

namespace platform {
namespace {

TEST(PcColours, PcToAnsiSwapsBlueRedAndCyanBrown) {
    const int ansi[16] = {0, 4, 2, 6, 1, 5, 3, 7, 8, 12, 10, 14, 9, 13, 11, 15};
    for (int pc = 0; pc < 16; ++pc) EXPECT_EQ(ansi_colour(pc), ansi[pc]) << "PC colour " << pc;
}

TEST(PcColours, DepthFromTheTerminalsColoursAndPairs) {
    EXPECT_EQ(colour_depth(256, 65536), ColourDepth::sixteen);
    EXPECT_EQ(colour_depth(16, 256), ColourDepth::sixteen);
    EXPECT_EQ(colour_depth(16, 64), ColourDepth::eight);
    EXPECT_EQ(colour_depth(8, 64), ColourDepth::eight);
    EXPECT_EQ(colour_depth(8, 32), ColourDepth::none);
    EXPECT_EQ(colour_depth(0, 0), ColourDepth::none);
}

// Every text colour on every background gets a pair of its own showing exactly those colours,
// bright text as bold where the terminal has 8 colours.
TEST(PcColours, EveryCombinationHasItsPair) {
    struct Case {
        ColourDepth depth;
        int pairs;
    };
    for (const Case c : {Case{ColourDepth::sixteen, 256}, Case{ColourDepth::eight, 256}}) {
        std::set<std::pair<int, bool>> seen;
        for (int bg = 0; bg < 8; ++bg) {
            for (int fg = 0; fg < 16; ++fg) {
                const CellColour look = cell_colour(fg, bg, c.depth, c.pairs);
                ASSERT_GE(look.pair, 1);
                ASSERT_LE(look.pair, last_pair(c.depth, c.pairs));
                const PairColours colours = pair_colours(look.pair, c.depth);
                EXPECT_EQ(colours.background, ansi_colour(bg));
                if (c.depth == ColourDepth::sixteen) {
                    EXPECT_EQ(colours.text, ansi_colour(fg));
                    EXPECT_FALSE(look.bold);
                } else {
                    EXPECT_EQ(colours.text, ansi_colour(fg & 7));
                    EXPECT_EQ(look.bold, fg >= 8);
                }
                EXPECT_TRUE(seen.insert({look.pair, look.bold}).second) << fg << " on " << bg;
            }
        }
    }
}

TEST(PcColours, ExactlyAsManyPairsAsCombinations) {
    // Pair 0 is the terminal's own, so 64 pairs hold 63: light grey on light grey, which the game
    // never shows, shares the pair of brown on light grey.
    EXPECT_EQ(last_pair(ColourDepth::eight, 64), 63);
    EXPECT_EQ(cell_colour(7, 7, ColourDepth::eight, 64).pair, 63);
    EXPECT_EQ(cell_colour(6, 7, ColourDepth::eight, 64).pair, 63);
    EXPECT_EQ(cell_colour(14, 1, ColourDepth::eight, 64), (CellColour{1 * 8 + 6 + 1, true, false}));
    EXPECT_EQ(last_pair(ColourDepth::sixteen, 128), 127);
    EXPECT_EQ(cell_colour(15, 6, ColourDepth::sixteen, 128).pair, 6 * 16 + 15 + 1);
}

TEST(PcColours, WithoutColourBrightIsBoldAndBackgroundsReverse) {
    EXPECT_EQ(cell_colour(14, 1, ColourDepth::none, 0), (CellColour{0, true, true}));
    EXPECT_EQ(cell_colour(7, 0, ColourDepth::none, 0), (CellColour{0, false, false}));
}

}  // namespace
}  // namespace platform
