// SPDX-License-Identifier: GPL-2.0-or-later
// PC text colours on an ANSI terminal. The PC numbers its colours blue-first (1 blue, 4 red),
// ANSI red-first, so 1 and 4 swap, and 3 (cyan) and 6 (brown) likewise.
#pragma once

namespace platform {

// 0..15 to the ANSI colour 0..15 (8..15 the bright ones).
int ansi_colour(int pc_colour);

// What the terminal offers: 16 text colours on 8 backgrounds (128 colour pairs), 8 on 8 with bold
// for the bright text colours (64 pairs), or no colour at all.
enum class ColourDepth { none, eight, sixteen };
ColourDepth colour_depth(int colours, int colour_pairs);

// The colour pair and boldness a cell is drawn with.
struct CellColour {
    int pair = 0;  // 0: the terminal's own colours
    bool bold = false;
    bool reverse = false;  // without colour: a background other than black
    bool operator==(const CellColour&) const = default;
};
// `colour_pairs` is the terminal's count; pair 0 is the terminal's own, so a terminal with exactly
// 64 (or 128) pairs lacks one: the last combination, a text colour on light grey that the game
// never uses, borrows its neighbour's pair.
CellColour cell_colour(int text, int background, ColourDepth depth, int colour_pairs);

// The ANSI text and background colours of a pair that cell_colour hands out, to set it up.
struct PairColours {
    int text;
    int background;
};
PairColours pair_colours(int pair, ColourDepth depth);
// The highest pair cell_colour hands out.
int last_pair(ColourDepth depth, int colour_pairs);

}  // namespace platform
