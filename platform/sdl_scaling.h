// Where and how large the 640x480 frame stands in a window of any size: scaled by the largest
// whole factor that fits, centred, with sharp pixels.
#pragma once

#include <array>
#include <cstdint>

namespace platform {

struct FramePlacement {
    int factor;  // 1 or more
    int left;    // of the scaled frame in the window; negative when the window is too small
    int top;
};

FramePlacement place_frame(int window_width, int window_height);

// The factor of a new window: 2 where the screen's usable area has room for it, else 1.
int first_window_factor(int usable_width, int usable_height);

// Writes `rows` rows of the frame, from `first_row` on, scaled by `factor` into 32-bit pixels,
// `pitch` pixels a row, `out` at the scaled place of first_row: every frame pixel becomes a
// factor x factor square of pixels[index].
void scale_rows(const uint8_t* frame_pixels, int first_row, int rows, int factor,
                const std::array<uint32_t, 16>& pixels, uint32_t* out, int pitch);

// The rows in which two frames differ, as [first, last]; first > last when they are equal.
struct RowSpan {
    int first;
    int last;
};
RowSpan changed_rows(const uint8_t* before, const uint8_t* after);

}  // namespace platform
