// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_colours.h"

namespace platform {

namespace {

int text_colours(ColourDepth depth) { return depth == ColourDepth::sixteen ? 16 : 8; }

}  // namespace

int ansi_colour(int pc_colour) {
    static constexpr int kAnsi[8] = {0, 4, 2, 6, 1, 5, 3, 7};
    // Bit 3, the brightness, passes through: 12 becomes 1 + 8 = 9.
    return kAnsi[pc_colour & 7] + (pc_colour & 8);
}

ColourDepth colour_depth(int colours, int colour_pairs) {
    // Both counts must suffice: 256 colours with 64 pairs is still eight.
    if (colours >= 16 && colour_pairs >= 128) return ColourDepth::sixteen;
    if (colours >= 8 && colour_pairs >= 64) return ColourDepth::eight;
    return ColourDepth::none;
}

CellColour cell_colour(int text, int background, ColourDepth depth, int colour_pairs) {
    text &= 15;
    background &= 7;
    const bool bright = text >= 8;
    if (depth == ColourDepth::none) return {0, bright, background != 0};
    // Numbered from 1, text varying fastest: 12 on 1 at depth eight is 1 * 8 + 4 + 1 = 13, and
    // bold carries the dropped bright bit.
    const int pair =
        background * text_colours(depth) + (depth == ColourDepth::sixteen ? text : text & 7) + 1;
    const int bold = depth == ColourDepth::eight && bright;
    return {pair < colour_pairs ? pair : pair - 1, bold != 0, false};
}

PairColours pair_colours(int pair, ColourDepth depth) {
    // Undoes cell_colour's numbering, so pair must be at least 1: 13 at depth eight gives 12 % 8 =
    // 4 and 12 / 8 = 1, ANSI 1 on 4.
    const int n = text_colours(depth);
    return {ansi_colour((pair - 1) % n), ansi_colour((pair - 1) / n)};
}

int last_pair(ColourDepth depth, int colour_pairs) {
    if (depth == ColourDepth::none) return 0;
    const int wanted = 8 * text_colours(depth);
    return wanted < colour_pairs ? wanted : colour_pairs - 1;
}

}  // namespace platform
