// SPDX-License-Identifier: GPL-2.0-or-later
// Where and how large the 640x480 frame stands in a window of any size: scaled by the largest
// whole factor that fits, centred, with sharp pixels; in a window smaller than the frame, its
// top-left part, clipped at the window's edges.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

struct FramePlacement {
    int factor;  // 1 or more
    int left;    // of the scaled frame in the window; never negative
    int top;
};

FramePlacement place_frame(int window_width, int window_height);

// The factor of a new window: the largest whole one for which the screen's usable area has
// room, with kTitleBarRoom pixels of its height left for the window's title bar; at least 1.
constexpr int kTitleBarRoom = 64;
int first_window_factor(int usable_width, int usable_height);

// Writes `rows` rows of the frame, from `first_row` on, scaled by `factor` into 32-bit pixels,
// `pitch` pixels a row, `out` at the scaled place of first_row: every frame pixel becomes a
// factor x factor square of pixels[index]. Only the first `columns` pixels of each scaled row
// and the first `scaled_rows` scaled rows are written (pass the whole scaled size for all).
void scale_rows(const uint8_t* frame_pixels, int first_row, int rows, int factor,
                const std::array<uint32_t, 16>& pixels, uint32_t* out, int pitch, int columns,
                int scaled_rows);

// The rows in which two frames differ, as [first, last]; first > last when they are equal.
struct RowSpan {
    int first;
    int last;
};
RowSpan changed_rows(const uint8_t* before, const uint8_t* after);

// A rectangle of window pixels; empty when w or h is 0.
struct WindowArea {
    int x;
    int y;
    int w;
    int h;
};

// The frame's rows `rows` into a window of width x height 32-bit pixels, `pitch` pixels a row,
// placed as place_frame places it; nothing is written outside the window. Returns the part of
// the window written.
WindowArea scale_into_window(const uint8_t* frame_pixels, RowSpan rows,
                             const std::array<uint32_t, 16>& pixels, uint32_t* window, int pitch,
                             int width, int height);

}  // namespace platform
