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

// Writes the frame scaled by `factor` as 0xAARRGGBB pixels, `pitch` pixels a row: every frame
// pixel becomes a factor x factor square of its palette colour.
void scale_frame(const uint8_t* frame_pixels, int factor, const std::array<uint32_t, 16>& palette,
                 uint32_t* out, int pitch);

}  // namespace platform
