// SPDX-License-Identifier: GPL-2.0-or-later
// The drawing primitives of the player's screen, with the behaviour of the PC graphics library
// the game was written for (640x480 VGA, square pixels). Every primitive clips to the frame.
#include "platform/pc/frame.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>
#include <vector>

#include "platform/pc/font.h"

namespace platform {

namespace {

// Lines and circles are drawn in 64-bit arithmetic; pinning their coordinates to this range keeps
// every product in range. The game's own coordinates are 16-bit, far inside it.
constexpr int64_t kCoordinateLimit = int64_t{1} << 20;

int64_t pin(int v) { return std::clamp<int64_t>(v, -kCoordinateLimit, kCoordinateLimit); }

bool inside(int64_t x, int64_t y) {
    return x >= 0 && x < kFrameWidth && y >= 0 && y < kFrameHeight;
}

}  // namespace

Frame::Frame() = default;

void Frame::clear() {
    bool changed = std::any_of(pixels_.begin(), pixels_.end(), [](uint8_t p) { return p != 0; });
    pixels_.fill(0);
    if (changed) ++generation_;
}

void Frame::set_colour(uint8_t colour) { colour_ = colour; }
void Frame::set_fill(uint8_t colour) { fill_ = colour; }

uint8_t Frame::pixel(int x, int y) const { return inside(x, y) ? pixels_[y * kFrameWidth + x] : 0; }

void Frame::put_pixel(int x, int y, uint8_t colour) {
    plot(x, y, colour);
    finish();
}

// Paints one pixel if it lies in the frame, and notes whether anything changed.
void Frame::plot(int64_t x, int64_t y, uint8_t colour) {
    if (!inside(x, y)) return;
    uint8_t& p = pixels_[static_cast<size_t>(y * kFrameWidth + x)];
    if (p != colour) {
        p = colour;
        changed_ = true;
    }
}

// Ends a primitive: the generation moves on only when a pixel really changed, so that redrawing a
// panel with the same content does not make the window repaint.
void Frame::finish() {
    if (changed_) ++generation_;
    changed_ = false;
}

void Frame::span(int64_t left, int64_t right, int64_t y, uint8_t colour) {
    if (y < 0 || y >= kFrameHeight) return;
    left = std::max<int64_t>(left, 0);
    right = std::min<int64_t>(right, kFrameWidth - 1);
    if (left > right) return;
    // A whole run at once: bars fill most of the screen, and pixel by pixel they cost the most.
    uint8_t* first = &pixels_[static_cast<size_t>(y * kFrameWidth + left)];
    uint8_t* end = first + (right - left + 1);
    if (!changed_ && std::all_of(first, end, [colour](uint8_t p) { return p == colour; })) return;
    std::fill(first, end, colour);
    changed_ = true;
}

// A bar spans the two corners whichever way round they are given.
void Frame::bar(int left, int top, int right, int bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    int64_t t = std::max(top, 0);
    int64_t b = std::min(bottom, kFrameHeight - 1);
    for (int64_t y = t; y <= b; ++y) span(left, right, y, fill_);
    finish();
}

void Frame::rectangle(int left, int top, int right, int bottom) {
    if (left > right) std::swap(left, right);
    if (top > bottom) std::swap(top, bottom);
    span(left, right, top, colour_);
    span(left, right, bottom, colour_);
    int64_t t = std::max<int64_t>(int64_t{top} + 1, 0);
    int64_t b = std::min<int64_t>(int64_t{bottom} - 1, kFrameHeight - 1);
    for (int64_t y = t; y <= b; ++y) {
        plot(left, y, colour_);
        plot(right, y, colour_);
    }
    finish();
}

// Bresenham's line, both ends included. Pixel i along the major axis lies at the minor offset
// i*minor/major rounded to the nearest whole pixel, halves away from the end with the smaller
// major coordinate; the ends are put in that order first, so a line is the same either way round.
// The closed form lets a line far outside the frame skip straight to its visible part.
void Frame::line(int x1, int y1, int x2, int y2) {
    int64_t ax = pin(x1), ay = pin(y1), bx = pin(x2), by = pin(y2);
    bool x_major = std::abs(bx - ax) >= std::abs(by - ay);
    if (!x_major) {  // walk along y: swap the roles of the axes
        std::swap(ax, ay);
        std::swap(bx, by);
    }
    if (ax > bx) {
        std::swap(ax, bx);
        std::swap(ay, by);
    }
    const int64_t major = bx - ax;
    const int64_t minor = std::abs(by - ay);
    const int64_t step = by >= ay ? 1 : -1;
    const int64_t limit = x_major ? kFrameWidth : kFrameHeight;
    const int64_t first = std::max<int64_t>(0, -ax);
    const int64_t last = std::min<int64_t>(major, limit - 1 - ax);
    for (int64_t i = first; i <= last; ++i) {
        int64_t offset = major == 0 ? 0 : (2 * i * minor + major) / (2 * major);
        int64_t u = ax + i, v = ay + step * offset;
        if (x_major) {
            plot(u, v, colour_);
        } else {
            plot(v, u, colour_);
        }
    }
    finish();
}

// The midpoint circle: one pixel wide and 8-connected, the same in all eight octants. A 4-connected
// flood fill never leaks through it.
void Frame::circle(int x, int y, int radius) {
    if (radius < 0) return;
    const int64_t cx = pin(x), cy = pin(y);
    int64_t dx = 0, dy = std::min<int64_t>(radius, kCoordinateLimit);
    if (cx + dy < 0 || cx - dy >= kFrameWidth || cy + dy < 0 || cy - dy >= kFrameHeight) return;
    int64_t d = 1 - dy;
    while (dx <= dy) {
        plot(cx + dx, cy + dy, colour_);
        plot(cx - dx, cy + dy, colour_);
        plot(cx + dx, cy - dy, colour_);
        plot(cx - dx, cy - dy, colour_);
        plot(cx + dy, cy + dx, colour_);
        plot(cx - dy, cy + dx, colour_);
        plot(cx + dy, cy - dx, colour_);
        plot(cx - dy, cy - dx, colour_);
        if (d < 0) {
            d += 2 * dx + 3;
        } else {
            d += 2 * (dx - dy) + 5;
            --dy;
        }
        ++dx;
    }
    finish();
}

// Fills the 4-connected region around (x, y) that is bounded by pixels of the border colour, as
// the PC library's flood fill does: pixels that already have the fill colour belong to the region
// too, so the fill keeps its own record of the pixels it has reached. Scanline by scanline, with
// an explicit stack of seeds.
void Frame::flood_fill(int x, int y, uint8_t border) {
    if (!inside(x, y) || pixels_[y * kFrameWidth + x] == border) return;
    std::vector<bool> reached(pixels_.size(), false);  // a bit a pixel: 38 KB to clear, not 300
    auto open = [&](int px, int py) {
        size_t i = static_cast<size_t>(py * kFrameWidth + px);
        return !reached[i] && pixels_[i] != border;
    };
    std::vector<std::pair<int, int>> seeds{{x, y}};
    while (!seeds.empty()) {
        auto [sx, sy] = seeds.back();
        seeds.pop_back();
        if (!open(sx, sy)) continue;
        int left = sx, right = sx;
        while (left > 0 && open(left - 1, sy)) --left;
        while (right < kFrameWidth - 1 && open(right + 1, sy)) ++right;
        for (int px = left; px <= right; ++px) {
            reached[static_cast<size_t>(sy * kFrameWidth + px)] = 1;
            plot(px, sy, fill_);
        }
        // One seed for every run of open pixels in the rows above and below the span.
        for (int ny : {sy - 1, sy + 1}) {
            if (ny < 0 || ny >= kFrameHeight) continue;
            bool in_run = false;
            for (int px = left; px <= right; ++px) {
                bool o = open(px, ny);
                if (o && !in_run) seeds.emplace_back(px, ny);
                in_run = o;
            }
        }
    }
    finish();
}

// Each byte's 8x8 glyph, every font pixel a scale x scale block in the drawing colour; the
// background shows through. A scale below 1 is taken as 1.
void Frame::text(int x, int y, std::string_view bytes, int scale) {
    const int64_t s = std::max(scale, 1);
    const int64_t advance = 8 * s;
    int64_t cx = x;
    for (unsigned char c : bytes) {
        if (cx >= kFrameWidth) break;  // the rest of the text lies further right
        if (cx + advance > 0 && int64_t{y} + advance > 0 && y < kFrameHeight) {
            const auto& glyph = kPcFont[c];
            for (int row = 0; row < 8; ++row) {
                for (int col = 0; col < 8; ++col) {
                    if (!(glyph[row] & (0x80 >> col))) continue;
                    for (int64_t by = 0; by < s; ++by) {
                        span(cx + col * s, cx + col * s + s - 1, y + row * s + by, colour_);
                    }
                }
            }
        }
        cx += advance;
    }
    finish();
}

}  // namespace platform
