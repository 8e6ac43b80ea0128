// SPDX-License-Identifier: GPL-2.0-or-later
// The speaker's square wave, and the frame's place and scale in the window.
#include <gtest/gtest.h>

#include <vector>

#include "platform/frame_scaling.h"
#include "platform/pc/frame.h"
#include "platform/window/sdl_square_wave.h"

namespace platform {
namespace {

std::vector<int16_t> one_second(SquareWave& wave, int rate, int chunk) {
    std::vector<int16_t> samples(rate);
    for (int at = 0; at < rate; at += chunk) {
        wave.fill(samples.data() + at, std::min(chunk, rate - at));
    }
    return samples;
}

TEST(SquareWave, HasTheFrequencyAndAnEvenDuty) {
    const struct {
        int rate, hertz;
    } cases[] = {{44100, 700}, {44100, 500}, {48000, 400}, {22050, 37}, {44100, 9999}};
    for (const auto& c : cases) {
        SquareWave wave(c.rate);
        wave.set_frequency(c.hertz);
        // In odd chunks, as the audio callback asks: the wave runs on across them.
        const std::vector<int16_t> s = one_second(wave, c.rate, 517);
        int rises = 0, high = 0;
        for (size_t i = 0; i < s.size(); ++i) {
            ASSERT_TRUE(s[i] == SquareWave::kAmplitude || s[i] == -SquareWave::kAmplitude);
            if (s[i] > 0) ++high;
            if (i > 0 && s[i] > 0 && s[i - 1] < 0) ++rises;
        }
        EXPECT_NEAR(rises, c.hertz, 1) << c.hertz << " Hz at " << c.rate;
        EXPECT_NEAR(high, c.rate / 2, c.rate / 100 + 1) << c.hertz << " Hz at " << c.rate;
    }
}

TEST(SquareWave, SilenceIsZero) {
    SquareWave wave(44100);
    std::vector<int16_t> s(1000, 1);
    wave.fill(s.data(), 1000);
    EXPECT_EQ(s, std::vector<int16_t>(1000, 0));
    wave.set_frequency(600);
    wave.fill(s.data(), 1000);
    wave.set_frequency(-5);
    wave.fill(s.data(), 1000);
    EXPECT_EQ(s, std::vector<int16_t>(1000, 0));
}

TEST(FramePlacement, LargestWholeFactorCentred) {
    const struct {
        int w, h, factor, left, top;
    } cases[] = {
        {640, 480, 1, 0, 0},
        {1280, 960, 2, 0, 0},
        {1279, 960, 1, 319, 240},
        {1000, 800, 1, 180, 160},
        {2000, 1500, 3, 40, 30},
        {1920, 1080, 2, 320, 60},
        // Smaller than the frame in a dimension: its top-left part, never a place to the left
        // or above the window.
        {600, 400, 1, 0, 0},
        {639, 480, 1, 0, 0},
        {640, 479, 1, 0, 0},
        {639, 960, 1, 0, 240},
        {1300, 479, 1, 330, 0},
    };
    for (const auto& c : cases) {
        const FramePlacement p = place_frame(c.w, c.h);
        EXPECT_EQ(p.factor, c.factor) << c.w << "x" << c.h;
        EXPECT_EQ(p.left, c.left) << c.w << "x" << c.h;
        EXPECT_EQ(p.top, c.top) << c.w << "x" << c.h;
    }
    // The usable area, less room for a title bar: an old 1280x1024 screen takes twice the frame,
    // a 4K screen less its panel four times; the title bar counts, so 1440 rows give twice.
    EXPECT_EQ(first_window_factor(1280, 1024), 2);
    EXPECT_EQ(first_window_factor(1920, 1040), 2);
    EXPECT_EQ(first_window_factor(1280, 960), 1);
    EXPECT_EQ(first_window_factor(1024, 768), 1);
    EXPECT_EQ(first_window_factor(600, 400), 1);
    EXPECT_EQ(first_window_factor(2560, 1440), 2);
    EXPECT_EQ(first_window_factor(2560, 1504), 3);
    EXPECT_EQ(first_window_factor(3840, 2100), 4);
}

TEST(ScaleRows, EveryPixelBecomesASharpSquareOfItsColour) {
    Frame frame;
    frame.put_pixel(0, 0, 14);
    frame.put_pixel(1, 0, 9);
    frame.put_pixel(639, 479, 12);
    std::array<uint32_t, 16> pixels{};
    for (uint32_t i = 0; i < 16; ++i) pixels[i] = 0xA0 + i;
    const int factor = 3;
    const int pitch = kFrameWidth * factor + 5;  // rows may be longer than the frame
    std::vector<uint32_t> out(static_cast<size_t>(pitch) * kFrameHeight * factor, 1);
    scale_rows(frame.pixels(), 0, kFrameHeight, factor, pixels, out.data(), pitch,
               kFrameWidth * factor, kFrameHeight * factor);
    auto at = [&](int x, int y) { return out[static_cast<size_t>(y) * pitch + x]; };
    for (int dy = 0; dy < factor; ++dy) {
        for (int dx = 0; dx < factor; ++dx) {
            EXPECT_EQ(at(dx, dy), 0xAEu);
            EXPECT_EQ(at(factor + dx, dy), 0xA9u);
            EXPECT_EQ(at(2 * factor + dx, dy), 0xA0u);
            EXPECT_EQ(at(639 * factor + dx, 479 * factor + dy), 0xACu);
        }
    }
    EXPECT_EQ(at(kFrameWidth * factor, 0), 1u);  // past the row: untouched

    // A band of rows lands at its own scaled place and nowhere else.
    std::vector<uint32_t> band(static_cast<size_t>(pitch) * kFrameHeight * factor, 1);
    scale_rows(frame.pixels(), 479, 1, factor, pixels,
               band.data() + static_cast<size_t>(479) * factor * pitch, pitch, kFrameWidth * factor,
               factor);
    EXPECT_EQ(band[static_cast<size_t>(479 * factor + 2) * pitch + 639 * factor], 0xACu);
    EXPECT_EQ(band[static_cast<size_t>(479 * factor - 1) * pitch], 1u);
}

// Every window size around every whole factor, and windows smaller than the frame: each pixel
// of the window shows the frame pixel that lands on it, or stays black, and nothing is written
// outside the window's rows or past their end.
TEST(ScaleIntoWindow, FillsTheWindowAndNeverWritesPastIt) {
    Frame frame;
    for (int y = 0; y < kFrameHeight; ++y) {
        for (int x = 0; x < kFrameWidth; ++x) frame.put_pixel(x, y, (x * 7 + y * 3) % 15 + 1);
    }
    std::array<uint32_t, 16> pixels{};
    for (uint32_t i = 0; i < 16; ++i) pixels[i] = 0xC0 + i;
    constexpr uint32_t kUntouched = 1;
    struct Size {
        int w, h;
    };
    std::vector<Size> sizes = {{1, 1}, {320, 240}, {639, 2000}, {2000, 479}, {100, 479}};
    for (int factor = 1; factor <= 3; ++factor) {
        for (int dw = -1; dw <= 1; ++dw) {
            for (int dh = -1; dh <= 1; ++dh) {
                sizes.push_back({kFrameWidth * factor + dw, kFrameHeight * factor + dh});
            }
        }
    }
    for (const Size& size : sizes) {
        SCOPED_TRACE(::testing::Message() << size.w << "x" << size.h);
        const int pitch = size.w + 3;  // rows may be longer than the window
        const size_t guard = 64;
        std::vector<uint32_t> window(static_cast<size_t>(pitch) * size.h + guard, kUntouched);
        const WindowArea area = scale_into_window(frame.pixels(), {0, kFrameHeight - 1}, pixels,
                                                  window.data(), pitch, size.w, size.h);
        const FramePlacement place = place_frame(size.w, size.h);
        EXPECT_EQ(area.x, place.left);
        EXPECT_EQ(area.y, place.top);
        EXPECT_EQ(area.w, std::min(size.w - place.left, kFrameWidth * place.factor));
        EXPECT_EQ(area.h, std::min(size.h - place.top, kFrameHeight * place.factor));
        int wrong = 0;
        for (int y = 0; y < size.h; ++y) {
            for (int x = 0; x < pitch; ++x) {
                const int fx = (x - place.left) / place.factor;
                const int fy = (y - place.top) / place.factor;
                const bool framed = x < size.w && x >= place.left && y >= place.top &&
                                    fx < kFrameWidth && fy < kFrameHeight;
                const uint32_t expected = framed ? pixels[frame.pixel(fx, fy)] : kUntouched;
                if (window[static_cast<size_t>(y) * pitch + x] != expected) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
        for (size_t i = window.size() - guard; i < window.size(); ++i) {
            ASSERT_EQ(window[i], kUntouched) << "written past the window";
        }
        // The frame's top-left pixel is at the window's top-left where the window is too small.
        if (size.w < kFrameWidth && size.h < kFrameHeight) {
            EXPECT_EQ(window[0], pixels[frame.pixel(0, 0)]);
        }
    }
}

TEST(ScaleIntoWindow, ABandOfRowsLandsInItsPlaceClippedAtTheBottom) {
    Frame frame;
    frame.put_pixel(0, 478, 12);
    frame.put_pixel(0, 479, 13);
    std::array<uint32_t, 16> pixels{};
    for (uint32_t i = 0; i < 16; ++i) pixels[i] = 0xC0 + i;
    // 1279x959: factor 1, the frame at (319, 239); then 639x479: the frame at (0, 0), its last
    // row and column cut off.
    std::vector<uint32_t> window(1279 * 959, 1);
    WindowArea area =
        scale_into_window(frame.pixels(), {478, 479}, pixels, window.data(), 1279, 1279, 959);
    EXPECT_EQ(area.y, 239 + 478);
    EXPECT_EQ(area.h, 2);
    EXPECT_EQ(window[static_cast<size_t>(239 + 479) * 1279 + 319], 0xCDu);
    EXPECT_EQ(window[static_cast<size_t>(239 + 477) * 1279 + 319], 1u);
    std::vector<uint32_t> small(639 * 479, 1);
    area = scale_into_window(frame.pixels(), {478, 479}, pixels, small.data(), 639, 639, 479);
    EXPECT_EQ(area.y, 478);
    EXPECT_EQ(area.w, 639);
    EXPECT_EQ(area.h, 1);
    EXPECT_EQ(small[static_cast<size_t>(478) * 639], 0xCCu);
    area = scale_into_window(frame.pixels(), {479, 479}, pixels, small.data(), 639, 639, 479);
    EXPECT_EQ(area.h, 0);
}

TEST(ChangedRows, SpanOfTheRowsThatDiffer) {
    Frame before, after;
    EXPECT_GT(changed_rows(before.pixels(), after.pixels()).first,
              changed_rows(before.pixels(), after.pixels()).last);
    after.put_pixel(639, 7, 3);
    after.put_pixel(0, 300, 3);
    RowSpan span = changed_rows(before.pixels(), after.pixels());
    EXPECT_EQ(span.first, 7);
    EXPECT_EQ(span.last, 300);
    after.put_pixel(5, 479, 3);
    after.put_pixel(5, 0, 3);
    span = changed_rows(before.pixels(), after.pixels());
    EXPECT_EQ(span.first, 0);
    EXPECT_EQ(span.last, 479);
}

}  // namespace
}  // namespace platform
