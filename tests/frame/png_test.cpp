// SPDX-License-Identifier: GPL-2.0-or-later
// PNG files of the frame: what is written reads back as the same palette indices, and the golden
// check reports a difference and a missing golden without ever replacing a golden.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "platform/pc/frame.h"
#include "tests/support/png.h"

namespace {

namespace fs = std::filesystem;
using platform::Frame;
using platform::kFrameHeight;
using platform::kFrameWidth;

// Checks the PNG helpers by writing small files and reading them back, and checks the golden
// comparison through its pass or fail result and its message. Each test works in a temporary
// directory named after itself, so tests do not meet each other's files. The directory is emptied
// before the test as well as after it, which removes what an interrupted run left behind. Expected
// pixels come from image_of, which takes them from a frame without going through a file.
class PngTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("kalvor-png-" +
                std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
    }
    void TearDown() override { fs::remove_all(dir_); }
    std::string file(const std::string& name) const { return (dir_ / name).string(); }

    fs::path dir_;
};

// Every colour in every position, so that a pixel read back wrongly cannot go unseen.
Frame all_colours() {
    Frame frame;
    for (int y = 0; y < kFrameHeight; ++y) {
        // One step right changes the colour by 1 and one step down by 3, so a shift by a row or
        // column, or x and y swapped, shows up. Without the 3 * y term all rows would be alike and
        // mixed-up rows would pass.
        for (int x = 0; x < kFrameWidth; ++x)
            frame.put_pixel(x, y, static_cast<uint8_t>((x + 3 * y) % 16));
    }
    return frame;
}

TEST_F(PngTest, IndexedImageReadsBackAsTheFrame) {
    Frame frame = all_colours();
    std::string error;
    ASSERT_TRUE(testpng::write_png(file("frame.png"), frame, &error)) << error;
    auto image = testpng::read_png(file("frame.png"), &error);
    // The image is empty when reading fails, so this must stop the test before the fields are read
    // through it.
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->width, kFrameWidth);
    EXPECT_EQ(image->height, kFrameHeight);
    EXPECT_EQ(image->indices, testpng::image_of(frame).indices);
}

// Starts from palette indices, writes their RGB values and expects the same indices back, so the
// reader has to look each colour up. That works only while no two of the palette entries used are
// equal.
TEST_F(PngTest, TrueColourImageMapsBackThroughThePalette) {
    testpng::IndexedImage indexed = testpng::image_of(all_colours());
    std::vector<uint32_t> rgb;
    for (uint8_t i : indexed.indices) rgb.push_back(platform::kPalette[i]);
    std::string error;
    ASSERT_TRUE(testpng::write_rgb_png(file("rgb.png"), kFrameWidth, kFrameHeight, rgb, &error))
        << error;
    auto image = testpng::read_png(file("rgb.png"), &error);
    ASSERT_TRUE(image) << error;
    EXPECT_EQ(image->indices, indexed.indices);
}

// Index 2 * 4 + 1 = 9 in an image 4 wide is column 1 of row 2, which the message must give as (1,
// 2). The grey around it has to be a palette colour, or the reader would stop at (0, 0) instead.
TEST_F(PngTest, ColourOutsideThePaletteIsRefused) {
    std::vector<uint32_t> rgb(4 * 3, 0xAAAAAA);
    rgb[2 * 4 + 1] = 0x123456;
    ASSERT_TRUE(testpng::write_rgb_png(file("odd.png"), 4, 3, rgb));
    std::string error;
    EXPECT_FALSE(testpng::read_png(file("odd.png"), &error));
    EXPECT_NE(error.find("pixel (1, 2)"), std::string::npos) << error;
    EXPECT_NE(error.find("#123456"), std::string::npos) << error;
}

TEST_F(PngTest, NotAPngIsRefused) {
    // The temporary stream is destroyed at the end of this statement, so the text is flushed and
    // the file closed before it is read.
    std::ofstream(file("text.png")) << "not an image";
    std::string error;
    EXPECT_FALSE(testpng::read_png(file("text.png"), &error));
    EXPECT_FALSE(testpng::read_png(file("absent.png"), &error));
}

TEST_F(PngTest, GoldenMatchesItsOwnFrame) {
    Frame frame = all_colours();
    ASSERT_TRUE(testpng::write_png(file("golden.png"), frame));
    EXPECT_TRUE(testpng::compare_with_golden(frame, file("golden.png")));
}

TEST_F(PngTest, DifferenceIsCountedAndItsFirstPixelNamed) {
    Frame frame;
    ASSERT_TRUE(testpng::write_png(file("black.png"), frame));
    // The first difference is meant in row order: (7, 3) comes before (2, 9) because its row is
    // higher up, although its column is larger.
    frame.put_pixel(7, 3, 14);
    frame.put_pixel(2, 9, 14);
    auto result = testpng::compare_with_golden(frame, file("black.png"));
    ASSERT_FALSE(result);
    std::string message = result.message();
    EXPECT_NE(message.find("2 pixels differ"), std::string::npos) << message;
    EXPECT_NE(message.find("(7, 3): colour 14 where the golden has 0"), std::string::npos)
        << message;
    // The golden itself is left as it was.
    auto golden = testpng::read_png(file("black.png"));
    ASSERT_TRUE(golden);
    // A new Frame is what was written as the golden, so equality shows that the failed comparison
    // did not overwrite it.
    EXPECT_EQ(golden->indices, testpng::image_of(Frame()).indices);
}

TEST_F(PngTest, MissingGoldenFailsAndLeavesTheFrameForReview) {
    Frame frame;
    frame.put_pixel(1, 1, 9);
    auto result = testpng::compare_with_golden(frame, file("new.png"));
    ASSERT_FALSE(result);
    // A missing golden must not be created from the frame, or the next run would pass against an
    // image nobody had looked at.
    EXPECT_FALSE(fs::exists(file("new.png")));
    std::string message = result.message();
    EXPECT_NE(message.find("no golden image"), std::string::npos) << message;
    EXPECT_NE(message.find("commit"), std::string::npos) << message;
    // The frame was written where the message says.
    auto at = message.find("The frame is in ");
    ASSERT_NE(at, std::string::npos);
    // 16 is the length of "The frame is in ", so the path starts there. It ends at ". Open" and
    // not at the first full stop, since a file name can contain one itself.
    std::string actual = message.substr(at + 16, message.find(". Open") - at - 16);
    auto image = testpng::read_png(actual);
    ASSERT_TRUE(image) << actual;
    EXPECT_EQ(image->indices, testpng::image_of(frame).indices);
}

}  // namespace
