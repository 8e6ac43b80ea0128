// The speaker's square wave, and the frame's place and scale in the window.
#include <gtest/gtest.h>

#include <vector>

#include "platform/frame.h"
#include "platform/sdl_scaling.h"
#include "platform/sdl_square_wave.h"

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
    const struct { int rate, hertz; } cases[] = {{44100, 700}, {44100, 500}, {48000, 400},
                                                 {22050, 37}, {44100, 9999}};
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
    const struct { int w, h, factor, left, top; } cases[] = {
        {640, 480, 1, 0, 0},     {1280, 960, 2, 0, 0},   {1279, 960, 1, 319, 240},
        {1000, 800, 1, 180, 160}, {2000, 1500, 3, 40, 30}, {1920, 1080, 2, 320, 60},
        {600, 400, 1, -20, -40},
    };
    for (const auto& c : cases) {
        const FramePlacement p = place_frame(c.w, c.h);
        EXPECT_EQ(p.factor, c.factor) << c.w << "x" << c.h;
        EXPECT_EQ(p.left, c.left) << c.w << "x" << c.h;
        EXPECT_EQ(p.top, c.top) << c.w << "x" << c.h;
    }
    EXPECT_EQ(first_window_factor(1280, 960), 2);
    EXPECT_EQ(first_window_factor(1920, 1040), 2);
    EXPECT_EQ(first_window_factor(1280, 930), 1);
    EXPECT_EQ(first_window_factor(1024, 768), 1);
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
    scale_rows(frame.pixels(), 0, kFrameHeight, factor, pixels, out.data(), pitch);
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
               band.data() + static_cast<size_t>(479) * factor * pitch, pitch);
    EXPECT_EQ(band[static_cast<size_t>(479 * factor + 2) * pitch + 639 * factor], 0xACu);
    EXPECT_EQ(band[static_cast<size_t>(479 * factor - 1) * pitch], 1u);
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
