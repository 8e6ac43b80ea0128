// SPDX-License-Identifier: GPL-2.0-or-later
// The drawing primitives' exact pixels, their clipping at the frame's edges and the flood fill's
// bounds.
#include <gtest/gtest.h>

#include <climits>

#include "platform/pc/frame.h"
#include "tests/frame/picture.h"

namespace {

using platform::Frame;
using Rows = std::vector<std::string>;

// Tests draw on new frames and read the pixels back with picture, count_colour and pixel. In a
// picture one character stands for one pixel, a dot for colour 0 and a hex digit for the others,
// and both corners of the region are included. The colours are state kept in the frame: set_colour
// serves lines, outlines and circles, set_fill serves bars and flood fills, so a setter must come
// before the drawing it is meant for. The later tests go past the frame's edges, up to the limits
// of int, and follow the generation counter that tells whether pixels changed.
struct Corners {
    int left, top, right, bottom;
};

TEST(Bar, FillsInclusiveCornersInTheFillColourWhicheverWayRound) {
    // The second set swaps both axes and the third only left and right; each must cover columns 1
    // to 4 of rows 1 and 2.
    for (Corners c : {Corners{1, 1, 4, 2}, Corners{4, 2, 1, 1}, Corners{4, 1, 1, 2}}) {
        Frame frame;
        frame.set_colour(15);
        frame.set_fill(4);
        frame.bar(c.left, c.top, c.right, c.bottom);
        EXPECT_EQ(picture(frame, 0, 0, 5, 3), (Rows{"......", ".4444.", ".4444.", "......"}))
            << c.left << "," << c.top << " " << c.right << "," << c.bottom;
    }
}

TEST(Rectangle, OutlinesInTheDrawingColourAndLeavesTheInside) {
    Frame frame;
    frame.set_fill(2);
    // The bar ends at row 5, so the one-row rectangle at row 6 lands on black and shows apart from
    // it.
    frame.bar(0, 0, 6, 5);
    frame.set_colour(15);
    frame.rectangle(1, 1, 5, 4);
    frame.rectangle(3, 6, 5, 6);  // one row high: a line
    EXPECT_EQ(picture(frame, 0, 0, 6, 6),
              (Rows{"2222222", "2FFFFF2", "2F222F2", "2F222F2", "2FFFFF2", "2222222", "...FFF."}));
}

TEST(Line, BresenhamIncludesBothEndsInEveryDirection) {
    struct Case {
        int x1, y1, x2, y2;
        Rows expected;  // the region (0,0)-(6,4)
    };
    // In the shallow case the ideal row is 4 - x/3: x = 1 gives 3.67 and stays in row 4, x = 2
    // gives 3.33 and moves to row 3. The last case has equal ends and must still leave one pixel.
    const Case cases[] = {
        {0, 0, 6, 0, {"FFFFFFF", ".......", ".......", ".......", "......."}},
        {2, 0, 2, 4, {"..F....", "..F....", "..F....", "..F....", "..F...."}},
        {0, 0, 4, 4, {"F......", ".F.....", "..F....", "...F...", "....F.."}},
        {0, 4, 6, 2, {".......", ".......", ".....FF", "..FFF..", "FF....."}},
        {1, 0, 3, 4, {".F.....", "..F....", "..F....", "...F...", "...F..."}},
        {3, 3, 3, 3, {".......", ".......", ".......", "...F...", "......."}},
    };
    for (const Case& c : cases) {
        // Both directions must give the same pixels, which matters where the ideal point lies
        // halfway. From (1,0) to (3,4), row 1 falls at x = 1.5 and column 2 is expected, also when
        // drawn from the far end.
        for (bool reversed : {false, true}) {
            Frame frame;
            frame.set_colour(15);
            if (reversed) {
                frame.line(c.x2, c.y2, c.x1, c.y1);
            } else {
                frame.line(c.x1, c.y1, c.x2, c.y2);
            }
            EXPECT_EQ(picture(frame, 0, 0, 6, 4), c.expected)
                << "(" << c.x1 << "," << c.y1 << ")-(" << c.x2 << "," << c.y2 << ")"
                << (reversed ? " drawn backwards" : "");
        }
    }
}

TEST(Circle, RadiusFiveAndTwoAsTheOperationPanelDrawsThem) {
    Frame frame;
    frame.set_colour(15);
    frame.circle(5, 5, 5);
    frame.set_colour(12);
    frame.circle(5, 5, 2);
    // Radius 0 is a single pixel at the centre.
    frame.circle(13, 1, 0);
    EXPECT_EQ(picture(frame, 0, 0, 13, 10),
              (Rows{"...FFFFF......", "..F.....F....C", ".F.......F....", "F...CCC...F...",
                    "F..C...C..F...", "F..C...C..F...", "F..C...C..F...", "F...CCC...F...",
                    ".F.......F....", "..F.....F.....", "...FFFFF......"}));
}

// The selector dots of the operation panel: white rings wiped black inside, then a light red dot
// filled up to its own colour. Neither fill may leak out through the ring's diagonal steps.
TEST(FloodFill, StaysInsideTheCirclesTheGameDraws) {
    Frame frame;
    frame.set_fill(3);
    frame.bar(0, 0, 20, 12);  // the panel behind the dot
    frame.set_colour(12);
    frame.put_pixel(8, 4, 12);  // a previous selection's dot, to be wiped
    frame.set_colour(15);
    frame.circle(10, 6, 5);
    frame.set_colour(0);
    frame.set_fill(0);
    // The border is the ring's 15, so the old dot in 12 counts as inside and is wiped. This has to
    // come before the small circle is drawn, or the wipe would take that too.
    frame.flood_fill(10, 6, 15);
    frame.set_colour(12);
    frame.set_fill(12);
    frame.circle(10, 6, 2);
    // Border and fill are the same colour here, so pixels already filled also stop the fill. The
    // centre must not be 12 beforehand, or nothing would be filled.
    frame.flood_fill(10, 6, 12);
    EXPECT_EQ(picture(frame, 3, 0, 17, 12),
              (Rows{"333333333333333", "33333FFFFF33333", "3333F.....F3333", "333F.......F333",
                    "33F...CCC...F33", "33F..CCCCC..F33", "33F..CCCCC..F33", "33F..CCCCC..F33",
                    "33F...CCC...F33", "333F.......F333", "3333F.....F3333", "33333FFFFF33333",
                    "333333333333333"}));
    // The ring and its inside span 5, 7 and 9 pixels in the rows at each end and 11 in the five
    // middle rows: 2 * 21 + 55 = 97.
    EXPECT_EQ(count_colour(frame, 3), 21 * 13 - 97);  // all of the panel outside the ring
}

TEST(FloodFill, RegionIsBoundedOnlyByTheBorderColour) {
    Frame frame;
    frame.set_colour(15);
    frame.rectangle(0, 0, 8, 4);
    frame.set_colour(4);
    frame.line(3, 1, 3, 3);  // already in the fill colour: part of the region, not a wall
    frame.set_colour(2);
    frame.line(5, 1, 5, 2);  // another colour: filled over
    frame.set_fill(4);
    // The line in colour 4 spans the full inner height, so a fill that stopped at its own colour
    // would never reach columns 4 to 7.
    frame.flood_fill(1, 2, 15);
    EXPECT_EQ(picture(frame, 0, 0, 9, 5), (Rows{"FFFFFFFFF.", "F4444444F.", "F4444444F.",
                                                "F4444444F.", "FFFFFFFFF.", ".........."}));
}

TEST(FloodFill, StartOnTheBorderOrOutsideTheFrameFillsNothing) {
    Frame frame;
    frame.set_colour(15);
    frame.circle(10, 10, 5);
    frame.set_fill(4);
    uint64_t before = frame.generation();
    // (10,5) is the topmost pixel of the ring; the next two starts lie just beyond the left and
    // bottom edges.
    frame.flood_fill(10, 5, 15);
    frame.flood_fill(-1, 10, 15);
    frame.flood_fill(10, 480, 15);
    EXPECT_EQ(count_colour(frame, 4), 0);
    // An unmoved generation also rules out changes in colours other than 4, which the count would
    // miss.
    EXPECT_EQ(frame.generation(), before);
}

TEST(FloodFill, WithoutABorderFillsTheWholeFrame) {
    Frame frame;
    frame.set_colour(7);
    frame.circle(320, 240, 100);
    frame.set_fill(1);
    // Colour 7 is no border when 15 is asked for, so the circle's outline and inside are filled
    // over too.
    frame.flood_fill(639, 479, 15);
    EXPECT_EQ(count_colour(frame, 1), platform::kFrameWidth * platform::kFrameHeight);
}

TEST(Clipping, DrawingsReachingPastTheEdgesKeepTheirVisiblePart) {
    Frame frame;
    frame.set_fill(0);
    frame.bar(0, 0, 639, 479);
    frame.set_fill(8);
    frame.bar(10, 10, 638, 488);  // a window's shadow
    EXPECT_EQ(picture(frame, 636, 476, 639, 479), (Rows{"888.", "888.", "888.", "888."}));
    // Columns 10 to 638 make 629, and rows 10 to 479 make 470 after the cut at the bottom.
    EXPECT_EQ(count_colour(frame, 8), 629 * 470);

    frame.set_colour(15);
    frame.rectangle(630, 470, 700, 500);  // only its top and left edges are in the frame
    // Column 639 is black except in row 470, where the top edge runs on towards x = 700.
    EXPECT_EQ(picture(frame, 629, 469, 639, 471),
              (Rows{"8888888888.", "8FFFFFFFFFF", "8F88888888."}));
    EXPECT_EQ(frame.pixel(630, 479), 15);

    frame.circle(0, 0, 5);
    EXPECT_EQ(picture(frame, 0, 0, 5, 5),
              (Rows{".....F", ".....F", ".....F", "....F.", "...F..", "FFF..."}));
}

TEST(Clipping, LineCrossingTheFrameFromFarOutside) {
    Frame frame;
    frame.set_colour(14);
    // The diagonal enters at (0,0) and leaves through the bottom at (479,479), hence 480 pixels.
    frame.line(-1000, -1000, 1000, 1000);
    EXPECT_EQ(count_colour(frame, 14), 480);
    for (int i = 0; i < 480; ++i) EXPECT_EQ(frame.pixel(i, i), 14) << i;

    Frame flat;
    flat.set_colour(14);
    // Clipping must keep the slope of the whole line. Cutting it at the edge and starting afresh
    // from rounded ends could move the step to another column.
    flat.line(-3000, 100, 3000, 101);  // the step from row 100 to 101 lies at x = 0
    EXPECT_EQ(flat.pixel(0, 101), 14);
    EXPECT_EQ(flat.pixel(639, 101), 14);
    EXPECT_EQ(count_colour(flat, 14), 640);
}

TEST(Clipping, ExtremeCoordinatesDrawNothingOutsideAndDoNotOverflow) {
    Frame frame;
    frame.set_colour(15);
    frame.set_fill(15);
    frame.bar(INT_MIN, INT_MIN, INT_MIN, INT_MAX);
    frame.bar(700, 0, INT_MAX, 479);
    frame.rectangle(INT_MIN, 500, INT_MAX, INT_MAX);
    // The height of this line, INT_MAX - INT_MIN, does not fit in an int.
    frame.line(INT_MIN, INT_MIN, INT_MIN + 5, INT_MAX);
    frame.circle(INT_MAX, INT_MAX, INT_MAX);
    // At scale 3 a glyph is 24 pixels wide, so the second one would start beyond INT_MAX.
    frame.text(INT_MAX - 10, 0, "ABC", 3);
    frame.text(0, INT_MIN, "ABC", 3);
    frame.put_pixel(-1, 0, 15);
    frame.put_pixel(640, 0, 15);
    EXPECT_EQ(count_colour(frame, 15), 0);

    // Extreme corners are clipped, not refused: this bar covers the whole frame.
    frame.bar(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
    EXPECT_EQ(count_colour(frame, 15), platform::kFrameWidth * platform::kFrameHeight);
}

TEST(Frame, PixelsOutsideTheFrameReadAsBlack) {
    Frame frame;
    frame.set_fill(9);
    frame.bar(0, 0, 639, 479);
    EXPECT_EQ(frame.pixel(0, 0), 9);
    // The frame is full of 9, so a 0 here cannot have come from a neighbouring pixel.
    EXPECT_EQ(frame.pixel(-1, 0), 0);
    EXPECT_EQ(frame.pixel(0, 480), 0);
    frame.clear();
    EXPECT_EQ(count_colour(frame, 0), platform::kFrameWidth * platform::kFrameHeight);
}

// The window repaints when the generation moves; drawing what is already there is no change.
TEST(Frame, GenerationMovesOnWithEveryChangeOnly) {
    Frame frame;
    uint64_t g = frame.generation();
    frame.set_colour(4);
    frame.set_fill(4);
    EXPECT_EQ(frame.generation(), g);
    frame.bar(10, 10, 20, 20);
    EXPECT_GT(frame.generation(), g);
    g = frame.generation();
    frame.bar(10, 10, 20, 20);
    // Drawing and fill colour are both 4, so this outline repeats pixels the bar has already set.
    frame.rectangle(10, 10, 20, 20);
    EXPECT_EQ(frame.generation(), g);
    frame.line(0, 0, 5, 0);
    EXPECT_GT(frame.generation(), g);
    g = frame.generation();
    frame.text(100, 100, "x", 1);
    EXPECT_GT(frame.generation(), g);
    g = frame.generation();
    frame.clear();
    EXPECT_GT(frame.generation(), g);
    g = frame.generation();
    // The frame is already black, so a second clear changes nothing.
    frame.clear();
    EXPECT_EQ(frame.generation(), g);
}

}  // namespace
