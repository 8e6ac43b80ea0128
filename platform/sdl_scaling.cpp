/*
 * Arithmetic on sizes and caller-owned pixel buffers, with no state kept between calls. The factor
 * from place_frame suits scale_rows, and a span from changed_rows can bound the rows it draws.
 * Frames hold one byte a pixel, rows unpadded.
 */
#include "platform/sdl_scaling.h"

#include <algorithm>

#include "platform/frame.h"

namespace platform {

FramePlacement place_frame(int window_width, int window_height) {
    // A 1300x1000 window gives min(2, 2) = 2 and margins 10 and 20; one 600 wide keeps factor 1,
    // with left -20.
    const int factor =
        std::max(1, std::min(window_width / kFrameWidth, window_height / kFrameHeight));
    return {factor, (window_width - kFrameWidth * factor) / 2,
            (window_height - kFrameHeight * factor) / 2};
}

int first_window_factor(int usable_width, int usable_height) {
    return usable_width >= 2 * kFrameWidth && usable_height >= 2 * kFrameHeight ? 2 : 1;
}

void scale_rows(const uint8_t* frame_pixels, int first_row, int rows, int factor,
                const std::array<uint32_t, 16>& pixels, uint32_t* out, int pitch) {
    for (int r = 0; r < rows; ++r) {
        uint32_t* row = out + static_cast<int64_t>(r) * factor * pitch;
        const uint8_t* src = frame_pixels + static_cast<int64_t>(first_row + r) * kFrameWidth;
        uint32_t* p = row;
        for (int x = 0; x < kFrameWidth; ++x) {
            const uint32_t value = pixels[src[x] & 15];
            for (int i = 0; i < factor; ++i) *p++ = value;
        }
        // The finished first row is copied below itself; pixels from the scaled width up to pitch
        // stay untouched.
        for (int i = 1; i < factor; ++i) {
            std::copy(row, row + kFrameWidth * factor, row + static_cast<int64_t>(i) * pitch);
        }
    }
}

RowSpan changed_rows(const uint8_t* before, const uint8_t* after) {
    auto same = [&](int y) {
        return std::equal(before + y * kFrameWidth, before + (y + 1) * kFrameWidth,
                          after + y * kFrameWidth);
    };
    int first = 0;
    while (first < kFrameHeight && same(first)) ++first;
    // Row first is known to differ, so the scan stops there; equal frames give {480, 479}.
    int last = kFrameHeight - 1;
    while (last > first && same(last)) --last;
    return {first, first < kFrameHeight ? last : first - 1};
}

}  // namespace platform
