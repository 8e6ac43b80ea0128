// SPDX-License-Identifier: GPL-2.0-or-later
// Name cutting and cleaning, recipient lists, and digit fields.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "swap/swap.h"

namespace {

TEST(SwpCut, CutsOnlyLongerStrings) {
    struct Case {
        const char* in;
        int16_t width;
        const char* out;
    };
    const Case cases[] = {
        {"abcdefghijkl", 10, "abcdefghij"},
        {"abcdefghij", 10, "abcdefghij"},
        {"abc", 10, "abc"},
        {"abc", 0, ""},
        {"", 10, ""},
    };
    for (const Case& c : cases) {
        char buf[32];
        std::strcpy(buf, c.in);
        Swp_cut(buf, c.width);
        EXPECT_STREQ(buf, c.out) << c.in << " cut to " << c.width;
    }
}

TEST(SwpDeleteerror, ReplacesOnlyTheFramingBytes) {
    char buf[] =
        "\x01"
        "a\x02"
        "b\x03"
        "c\x04"
        "d\x05"
        "e\x06"
        "\x07,\x80\xff";
    Swp_deleteerror(buf);
    EXPECT_STREQ(buf, "_a_b_c_d_e\x06\x07,\x80\xff");
}

TEST(SwpCompname, MatchesWholePiecesExactly) {
    struct Case {
        const char* toname;
        const char* statname;
        int16_t result;
    };
    const Case cases[] = {
        {"Bob", "Bob,ALL", 0},
        {"ALL", "Bob,ALL", 0},
        {"bob", "Bob,ALL", -1},    // case counts
        {"Bo", "Bob,ALL", -1},     // a shorter name that begins the same
        {"Bobby", "Bob,ALL", -1},  // a longer one
        {"all", "Bob,ALL", -1},
        {"SERVER", "SERVER", 0},
        {"ABCDEFGHIJ", "ABCDEFGHIJKL", 0},  // a piece counts with its first 10 characters
        {"ABCDEFGHIJ", "x,ABCDEFGHIJKL,y", 0},
        {"", "Bob,", 0},  // an empty piece takes an empty recipient
        {"", "Bob", -1},
        {"X", "", -1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Swp_compname(c.toname, c.statname), c.result)
            << "'" << c.toname << "' in '" << c.statname << "'";
    }
}

struct DigitCase {
    int32_t value;
    int16_t width;
    const char* text;
    int32_t read_back;
};

// Ten's complement: in width w, -10^w/2 .. -1 are written as 10^w + v; beyond the range, clamped.
const DigitCase kDigitCases[] = {
    {0, 2, "00", 0},
    {10, 2, "10", 10},
    {63, 3, "063", 63},
    {7, 3, "007", 7},
    {9999, 5, "09999", 9999},
    {200, 3, "200", 200},
    {49, 2, "49", 49},
    {-1, 2, "99", -1},
    {-50, 2, "50", -50},
    {499, 3, "499", 499},
    {-500, 3, "500", -500},
    {-8, 5, "99992", -8},
    {-16665, 5, "83335", -16665},
    {49999, 5, "49999", 49999},
    {-50000, 5, "50000", -50000},
    // clamped
    {50, 2, "49", 49},
    {99, 2, "49", 49},
    {-51, 2, "50", -50},
    {500, 3, "499", 499},
    {-501, 3, "500", -500},
    {50000, 5, "49999", 49999},
    {99999, 5, "49999", 49999},
    {-50001, 5, "50000", -50000},
    {INT32_MAX, 5, "49999", 49999},
    {INT32_MIN, 5, "50000", -50000},
};

TEST(DigitFields, WriteAndReadBack) {
    for (const DigitCase& c : kDigitCases) {
        char body[16];
        std::memset(body, '#', sizeof body);
        body[0] = 'q';
        int16_t at = 1;
        addnumber(body, &at, c.value, c.width);
        EXPECT_EQ(at, 1 + c.width) << c.value;
        EXPECT_EQ(std::string(body + 1, static_cast<size_t>(c.width)), c.text) << c.value;
        EXPECT_EQ(body[1 + c.width], '#') << "no terminator is written, value " << c.value;

        body[1 + c.width] = 0;
        int16_t from = 1;
        EXPECT_EQ(turnnumber(body, &from, c.width), c.read_back) << c.text;
        EXPECT_EQ(from, 1 + c.width);
    }
}

TEST(DigitFields, EveryValueOfEveryWidthComesBack) {
    for (int16_t width : {2, 3, 5}) {
        int32_t full = 1;
        for (int k = 0; k < width; ++k) full *= 10;
        for (int32_t v = -full / 2; v < full / 2; ++v) {
            char body[8];
            int16_t at = 0;
            addnumber(body, &at, v, width);
            body[at] = 0;
            int16_t from = 0;
            ASSERT_EQ(turnnumber(body, &from, width), v) << "width " << width;
        }
    }
}

TEST(DigitFields, FieldsFollowOneAnother) {
    // The standing "h": score, next higher, next lower, rank.
    char body[32];
    int16_t at = 0;
    body[at++] = 'h';
    addnumber(body, &at, 100, 5);
    addnumber(body, &at, 9999, 5);
    addnumber(body, &at, 0, 5);
    addnumber(body, &at, 3, 3);
    body[at] = 0;
    EXPECT_STREQ(body, "h001000999900000003");

    int16_t from = 1;
    EXPECT_EQ(turnnumber(body, &from, 5), 100);
    EXPECT_EQ(turnnumber(body, &from, 5), 9999);
    EXPECT_EQ(turnnumber(body, &from, 5), 0);
    EXPECT_EQ(turnnumber(body, &from, 3), 3);
    EXPECT_EQ(from, 19);
}

// A short body from anybody must not make the reader look past its end.
TEST(DigitFields, ShortBodyStopsAtItsEnd) {
    struct Case {
        const char* body;
        int16_t start;
        int16_t width;
        int32_t value;
        int16_t end;
    };
    const Case cases[] = {
        {"k05", 1, 3, 5, 3},  // two of three digits, stops on the terminator
        {"k05", 3, 3, 0, 3},  // a wholly missing field reads 0 and stays put
        {"l", 1, 5, 0, 1},       {"q9", 1, 3, 9, 2},  // a lone 9 is nine, not a negative
        {"h99999", 1, 5, -1, 6},
    };
    for (const Case& c : cases) {
        // Room behind the terminator filled with digits that must not be read.
        char buf[16];
        std::memset(buf, '7', sizeof buf);
        std::memcpy(buf, c.body, std::strlen(c.body) + 1);
        int16_t at = c.start;
        EXPECT_EQ(turnnumber(buf, &at, c.width), c.value) << c.body;
        EXPECT_EQ(at, c.end) << c.body;
    }
}

}  // namespace
