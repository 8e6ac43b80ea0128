// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/frame_scaling.h"

#include <algorithm>

#include "platform/pc/frame.h"

namespace platform {

// Enlarges the 16-colour frame by whole factors into 32-bit window pixels. scale_into_window takes
// its position from place_frame, clips the requested row span to the frame and the window, and
// leaves the pixel writing to scale_rows. The span from changed_rows can be passed to it as it
// stands, the empty one for equal frames included. No state is kept between calls.
FramePlacement place_frame(int window_width, int window_height) {
    const int factor =
        std::max(1, std::min(window_width / kFrameWidth, window_height / kFrameHeight));
    // Too small a window keeps the frame's top-left corner at its own: centring would need a
    // negative place, and (639 - 640) / 2 rounds to 0, a place that leaves no room.
    return {factor, std::max(0, (window_width - kFrameWidth * factor) / 2),
            std::max(0, (window_height - kFrameHeight * factor) / 2)};
}

int first_window_factor(int usable_width, int usable_height) {
    return place_frame(usable_width, usable_height - kTitleBarRoom).factor;
}

void scale_rows(const uint8_t* frame_pixels, int first_row, int rows, int factor,
                const std::array<uint32_t, 16>& pixels, uint32_t* out, int pitch, int columns,
                int scaled_rows) {
    columns = std::clamp(columns, 0, kFrameWidth * factor);
    const int whole_pixels = columns / factor;
    for (int r = 0; r < rows && r * factor < scaled_rows; ++r) {
        uint32_t* row = out + static_cast<int64_t>(r) * factor * pitch;
        const uint8_t* src = frame_pixels + static_cast<int64_t>(first_row + r) * kFrameWidth;
        uint32_t* p = row;
        for (int x = 0; x < whole_pixels; ++x) {
            const uint32_t value = pixels[src[x] & 15];
            for (int i = 0; i < factor; ++i) *p++ = value;
        }
        // With factor 3 and 8 columns, two whole pixels fill 6 places and the third supplies the
        // last 2; columns that are a multiple of the factor leave nothing to fill. At the full
        // width the row has no next pixel to read, hence the test.
        if (whole_pixels < kFrameWidth) {
            std::fill(p, row + columns, pixels[src[whole_pixels] & 15]);  // a pixel cut short
        }
        // The last frame row may be cut: factor 3 with 7 scaled rows leaves r = 2 a single line,
        // so nothing is copied.
        const int repeats = std::min(factor, scaled_rows - r * factor);
        for (int i = 1; i < repeats; ++i) {
            std::copy(row, row + columns, row + static_cast<int64_t>(i) * pitch);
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
    int last = kFrameHeight - 1;
    while (last > first && same(last)) --last;
    // Equal frames leave first at 480, which gives {480, 479}, a span of zero rows.
    return {first, first < kFrameHeight ? last : first - 1};
}

WindowArea scale_into_window(const uint8_t* frame_pixels, RowSpan rows,
                             const std::array<uint32_t, 16>& pixels, uint32_t* window, int pitch,
                             int width, int height) {
    const FramePlacement place = place_frame(width, height);
    rows.first = std::max(rows.first, 0);
    rows.last = std::min(rows.last, kFrameHeight - 1);
    const int top = place.top + rows.first * place.factor;
    const int columns = std::min(kFrameWidth * place.factor, width - place.left);
    // An empty span, or a top at or below the window's bottom edge, makes this zero or negative,
    // and the next line returns before anything is written.
    const int scaled_rows = std::min((rows.last - rows.first + 1) * place.factor, height - top);
    if (columns <= 0 || scaled_rows <= 0) return {place.left, std::max(0, top), 0, 0};
    scale_rows(frame_pixels, rows.first, rows.last - rows.first + 1, place.factor, pixels,
               window + static_cast<int64_t>(top) * pitch + place.left, pitch, columns,
               scaled_rows);
    return {place.left, top, columns, scaled_rows};
}

}  // namespace platform
