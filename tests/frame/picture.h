// SPDX-License-Identifier: GPL-2.0-or-later
// A small region of the frame as text, one string a row: '.' for black, hex digits for colours.
#pragma once

#include <string>
#include <vector>

#include "platform/pc/frame.h"

inline std::vector<std::string> picture(const platform::Frame& frame, int left, int top, int right,
                                        int bottom) {
    std::vector<std::string> rows;
    for (int y = top; y <= bottom; ++y) {
        std::string row;
        for (int x = left; x <= right; ++x) {
            int p = frame.pixel(x, y);
            row += p == 0 ? '.' : "0123456789ABCDEF"[p];
        }
        rows.push_back(row);
    }
    return rows;
}

// Every pixel of the frame with the given colour.
inline int count_colour(const platform::Frame& frame, uint8_t colour) {
    int n = 0;
    for (int i = 0; i < platform::kFrameWidth * platform::kFrameHeight; ++i)
        n += frame.pixels()[i] == colour;
    return n;
}
