// SPDX-License-Identifier: GPL-2.0-or-later
// PNG files of the player's screen for the tests: golden images a person can open and check.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/pc/frame.h"

namespace testpng {

// An image of palette indices (0..15), row by row.
struct IndexedImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> indices;
};

// Writes an indexed-colour PNG with the 16 palette colours. Returns false (and says why in
// *error) when the file cannot be written.
bool write_png(const std::string& path, const IndexedImage& image, std::string* error = nullptr);
bool write_png(const std::string& path, const platform::Frame& frame, std::string* error = nullptr);
// Writes a true-colour PNG of 0xRRGGBB pixels, row by row.
bool write_rgb_png(const std::string& path, int width, int height, const std::vector<uint32_t>& rgb,
                   std::string* error = nullptr);

// Reads a PNG (indexed, grey or RGB, with or without alpha; 8 bits or fewer a sample; not
// interlaced) back into palette indices. Fails when a pixel is not one of the 16 palette colours
// or is not fully opaque.
std::optional<IndexedImage> read_png(const std::string& path, std::string* error = nullptr);

IndexedImage image_of(const platform::Frame& frame);

// Compares the frame with a committed golden image; a relative path is taken from the source
// tree's top. On a difference it writes the frame (and a map of the differing pixels) under
// golden-actual/ in the build directory and reports how many pixels differ and the first of them.
// A missing golden is written there too, and the check fails: a person looks at the image and
// commits it; an existing golden is never replaced.
//   EXPECT_TRUE(testpng::compare_with_golden(frame, "tests/frame/golden/test_card.png"));
::testing::AssertionResult compare_with_golden(const platform::Frame& frame,
                                               const std::string& golden_path);

}  // namespace testpng
