// SPDX-License-Identifier: GPL-2.0-or-later
#include <gtest/gtest.h>

#include "tools/bot/bot_options.h"

using bot::parse_options;

namespace {

// Checks how a bot command line becomes settings and how player names are built from them. A table
// of argument lists pins what parse_options accepts, and separate tests pin the values, the
// defaults and the help text. A result carries optional settings next to a message, so the tests
// look at settings before reading through it. The second argument, 7 throughout, is the seed used
// when the line gives none.
struct LineCase {
    std::vector<std::string> args;
    bool accepted;
};

class CommandLine : public ::testing::TestWithParam<LineCase> {};

// The parser's message is printed when the outcome is not the expected one. A refusal must also
// carry the program's name in its message; an accepted line's message is not checked.
TEST_P(CommandLine, IsAcceptedOrRefused) {
    const auto p = parse_options(GetParam().args, 7);
    EXPECT_EQ(p.settings.has_value(), GetParam().accepted) << p.message;
    if (!GetParam().accepted) {
        EXPECT_NE(p.message.find("kalvor-bot: "), std::string::npos);
    }
}

// The cases sit on the limits: 0 and 1001 players are refused, as are a share outside 0 to 1 and a
// think time of 0 or 61. "nan" needs its own case because every ordered comparison with NaN is
// false, so a plain test for too small or too large would let it through.
INSTANTIATE_TEST_SUITE_P(
    Lines, CommandLine,
    ::testing::Values(
        LineCase{{"1"}, true}, LineCase{{"200", "--wrong", "0.25", "--chat"}, true},
        LineCase{{"--seed", "42", "3", "--name", "ann"}, true},
        LineCase{{"200", "--name", "abcdefg"}, true},    // abcdefg001: 10 characters
        LineCase{{"200", "--name", "abcdefgh"}, false},  // 11 characters
        LineCase{{"5", "--name", "a,b"}, false}, LineCase{{"5", "--name", "a\tb"}, false},
        LineCase{{}, false}, LineCase{{"0"}, false}, LineCase{{"1001"}, false},
        LineCase{{"3x"}, false}, LineCase{{"3", "4"}, false}, LineCase{{"3", "--wrong"}, false},
        LineCase{{"3", "--wrong", "1.5"}, false}, LineCase{{"3", "--wrong", "-0.1"}, false},
        LineCase{{"3", "--wrong", "nan"}, false}, LineCase{{"3", "--seed", "-1"}, false},
        LineCase{{"3", "--fast"}, false}, LineCase{{"3", "--think", "10"}, true},
        LineCase{{"3", "--think", "0"}, false}, LineCase{{"3", "--think", "61"}, false},
        LineCase{{"3", "--think"}, false}));

TEST(CommandLine, ReadsEveryOption) {
    const auto p = parse_options(
        {"12", "--wrong", "1", "--name", "zed", "--chat", "--seed", "99", "--think", "5"}, 7);
    ASSERT_TRUE(p.settings);
    EXPECT_EQ(p.settings->count, 12);
    EXPECT_EQ(p.settings->wrong_share, 1.0);
    EXPECT_EQ(p.settings->prefix, "zed");
    EXPECT_GT(p.settings->chat_every, 0);
    EXPECT_EQ(p.settings->seed, 99u);
    // Think time is given in seconds but kept in ticks, 18 to the second, so 5 becomes 90.
    EXPECT_EQ(p.settings->think_most, 5 * 18);

    const auto plain = parse_options({"2"}, 7);
    ASSERT_TRUE(plain.settings);
    EXPECT_EQ(plain.settings->chat_every, 0);
    EXPECT_EQ(plain.settings->wrong_share, 0.0);
    EXPECT_EQ(plain.settings->seed, 7u);
    EXPECT_EQ(plain.settings->think_most, 0);
}

// Help gives ok without settings, so ok alone does not mean there is a room to run.
TEST(CommandLine, HelpIsNoError) {
    const auto p = parse_options({"--help"}, 7);
    EXPECT_TRUE(p.ok);
    EXPECT_FALSE(p.settings);
    EXPECT_NE(p.message.find("--wrong SHARE"), std::string::npos);
}

// A count of 200 has three digits, so the first number is padded to 001; a count of 9 needs one
// digit and gets no zeros.
TEST(PlayerNames, ArePaddedToTheWidthOfTheCount) {
    bot::BotSettings s;
    s.count = 200;
    s.prefix = "bot";
    const auto names = bot::player_names(s);
    ASSERT_EQ(names.size(), 200u);
    EXPECT_EQ(names.front(), "bot001");
    EXPECT_EQ(names.back(), "bot200");
    s.count = 9;
    s.prefix = "";
    EXPECT_EQ(bot::player_names(s).back(), "9");
}

}  // namespace
