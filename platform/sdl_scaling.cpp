#include "platform/sdl_scaling.h"

#include <algorithm>

#include "platform/frame.h"

namespace platform {

FramePlacement place_frame(int window_width, int window_height) {
    const int factor = std::max(1, std::min(window_width / kFrameWidth, window_height / kFrameHeight));
    return {factor, (window_width - kFrameWidth * factor) / 2,
            (window_height - kFrameHeight * factor) / 2};
}

int first_window_factor(int usable_width, int usable_height) {
    return usable_width >= 2 * kFrameWidth && usable_height >= 2 * kFrameHeight ? 2 : 1;
}

void scale_frame(const uint8_t* frame_pixels, int factor, const std::array<uint32_t, 16>& palette,
                 uint32_t* out, int pitch) {
    for (int y = 0; y < kFrameHeight; ++y) {
        uint32_t* row = out + static_cast<int64_t>(y) * factor * pitch;
        const uint8_t* src = frame_pixels + y * kFrameWidth;
        uint32_t* p = row;
        for (int x = 0; x < kFrameWidth; ++x) {
            const uint32_t argb = 0xFF000000u | palette[src[x] & 15];
            for (int i = 0; i < factor; ++i) *p++ = argb;
        }
        for (int i = 1; i < factor; ++i) {
            std::copy(row, row + kFrameWidth * factor, row + static_cast<int64_t>(i) * pitch);
        }
    }
}

}  // namespace platform
