// SPDX-License-Identifier: GPL-2.0-or-later
// The player's screen: 640x480 pixels of 16-colour palette indices, drawn by the game's own
// primitives. Every primitive clips to the frame; coordinates are inclusive at both ends.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/pc/palette.h"

namespace platform {

inline constexpr int kFrameWidth = 640;
inline constexpr int kFrameHeight = 480;

class Frame {
public:
    Frame();

    void clear();                     // every pixel black (0)
    void set_colour(uint8_t colour);  // lines, outlines and text
    void set_fill(uint8_t colour);    // bars and flood fills (solid pattern)
    uint8_t colour() const { return colour_; }
    uint8_t fill() const { return fill_; }

    void bar(int left, int top, int right, int bottom);        // filled, in the fill colour
    void rectangle(int left, int top, int right, int bottom);  // outline, in the drawing colour
    void line(int x1, int y1, int x2, int y2);
    void circle(int x, int y, int radius);          // outline
    void flood_fill(int x, int y, uint8_t border);  // fill up to the border colour
    // Text in the 8x8 PC font, top-left corner of the first character at (x, y), scale 1 or 3,
    // transparent background, one glyph per byte (code 24 is the upward arrow, 10 a glyph too).
    void text(int x, int y, std::string_view bytes, int scale);

    uint8_t pixel(int x, int y) const;  // 0 outside the frame
    void put_pixel(int x, int y, uint8_t colour);
    const uint8_t* pixels() const { return pixels_.data(); }  // row by row, 640 a row
    // Moves on with every change, so that a window redraws only when something changed.
    uint64_t generation() const { return generation_; }

private:
    void plot(int64_t x, int64_t y, uint8_t colour);                    // clipped
    void span(int64_t left, int64_t right, int64_t y, uint8_t colour);  // clipped
    void finish();  // ends a primitive: moves the generation on if a pixel changed

    std::array<uint8_t, kFrameWidth * kFrameHeight> pixels_{};
    uint8_t colour_ = 15;
    uint8_t fill_ = 15;
    uint64_t generation_ = 0;
    bool changed_ = false;
};

}  // namespace platform
