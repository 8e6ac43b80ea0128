// SPDX-License-Identifier: GPL-2.0-or-later
// The solver: the game's table of deals, its buffer contract, and the whole space of deals,
// checked against an exact rational search and an exact reading of every answer text.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "arith/answer24.h"
#include "arith/js.h"
#include "exact_24.h"

namespace {

using Deal = std::array<int, 4>;

struct Solved {
    int16_t result;
    std::string text;
};

Solved solve(const Deal& deal) {
    const float ok[4] = {float(deal[0]), float(deal[1]), float(deal[2]), float(deal[3])};
    char f[100] = "untouched";
    const int16_t result = answer24(ok, f);
    return {result, f};
}

std::string show(const Deal& d) {
    return std::to_string(d[0]) + " " + std::to_string(d[1]) + " " + std::to_string(d[2]) + " " +
           std::to_string(d[3]);
}

TEST(Answer24, DealsOfTheGame) {
    struct Row {
        Deal deal;
        int16_t result;
        const char* text;
    };
    const Row rows[] = {
        {{1, 2, 3, 4}, 1, "(((1+2)+3)*4)"},    // chain shape, first ordering
        {{4, 3, 2, 1}, 1, "(((4*3)*2)/1)"},    // division is tried before multiplication
        {{1, 2, 3, 5}, 1, "(1+2)*(3+5)"},      // pair shape before the next ordering
        {{2, 3, 5, 12}, 1, "(12/(3-(5/2)))"},  // reversed operations, a later ordering
        {{1, 5, 5, 5}, 1, "((5-(1/5))*5)"},    // a tie rounds to even: exactly 24
        {{5, 5, 5, 1}, 1, "((5-(1/5))*5)"},
        {{7, 8, 8, 13}, 1, "(8/7)*(8+13)"},  // one float step off, taken by the tolerance
        {{13, 8, 8, 7}, 1, "(((13+8)*8)/7)"},
        {{3, 3, 8, 8}, 0, "untouched"},  // 8/(3-8/3) is three float steps off
        {{1, 1, 1, 1}, 0, "untouched"},
        {{13, 13, 13, 13}, 0, "untouched"},
        {{10, 10, 4, 4}, 1, "(((10*10)-4)/4)"},
        {{12, 12, 12, 12}, 1, "(((12+12)+12)-12)"},
        {{13, 12, 11, 10}, 1, "(((13+12)-11)+10)"},
    };
    for (const Row& row : rows) {
        const Solved s = solve(row.deal);
        EXPECT_EQ(s.result, row.result) << show(row.deal);
        EXPECT_EQ(s.text, row.text) << show(row.deal);
    }
}

// The caller's buffer changes only by the accepted text and its terminator.
TEST(Answer24, WritesTheBufferOnlyForAnAnswer) {
    char f[100];
    char before[100];
    std::memset(f, '#', sizeof f);
    std::memcpy(before, f, sizeof f);

    const float none[4] = {3, 3, 8, 8};
    EXPECT_EQ(answer24(none, f), 0);
    EXPECT_EQ(std::memcmp(f, before, sizeof f), 0);

    const float longest[4] = {13, 13, 12, 13};  // a 17-character answer
    ASSERT_EQ(answer24(longest, f), 1);
    const size_t length = std::strlen(f);
    EXPECT_EQ(length, 17u) << f;
    EXPECT_EQ(std::memcmp(f + length + 1, before + length + 1, sizeof f - length - 1), 0);
}

// The text rule writes only whole numbers from 1 to 19, so anything else has no answer.
TEST(Answer24, NumbersItCannotWriteHaveNoAnswer) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float deals[][4] = {{0, 4, 6, 1},   {0.5f, 12, 4, 1}, {24, 1, 1, 1},  {-3, -8, 1, 1},
                              {inf, 1, 2, 3}, {nan, 6, 4, 1},   {1e9f, 1, 1, 1}};
    for (const auto& deal : deals) {
        char f[100] = "untouched";
        EXPECT_EQ(answer24(deal, f), 0) << deal[0];
        EXPECT_STREQ(f, "untouched");
    }
    const float nineteen[4] = {19, 5, 1, 1};  // the largest number it can still write
    char f[100] = "";
    EXPECT_EQ(answer24(nineteen, f), 1);
    EXPECT_EQ(f[0], '(');
}

// Every ordered deal of 1..13, solved once for all the tests below.
class WholeSpace : public testing::Test {
protected:
    static void SetUpTestSuite() {
        for (int a = 1; a <= 13; ++a)
            for (int b = 1; b <= 13; ++b)
                for (int c = 1; c <= 13; ++c)
                    for (int d = 1; d <= 13; ++d) {
                        const Deal deal{a, b, c, d};
                        answers_->emplace(deal, solve(deal));
                    }
    }
    static Deal sorted(Deal d) {
        std::sort(d.begin(), d.end());
        return d;
    }
    static inline std::map<Deal, Solved>* answers_ = new std::map<Deal, Solved>;
};

TEST_F(WholeSpace, CountsOfSolvableDealsAndSets) {
    int deals = 0;
    std::map<Deal, std::set<int16_t>> sets;  // a set's results over all its orders
    for (const auto& [deal, s] : *answers_) {
        deals += s.result;
        sets[sorted(deal)].insert(s.result);
    }
    EXPECT_EQ(deals, 22609);
    EXPECT_EQ(sets.size(), 1820u);
    int solvable = 0;
    for (const auto& [set, results] : sets) {
        EXPECT_EQ(results.size(), 1u) << "the order of " << show(set) << " changes its result";
        solvable += *results.begin();
    }
    EXPECT_EQ(solvable, 1361);
}

TEST_F(WholeSpace, OnlyThreeThreeEightEightIsLostToRounding) {
    std::vector<Deal> lost;
    for (const auto& [deal, s] : *answers_) {
        if (deal != sorted(deal)) continue;
        const bool exact = makes24exactly(deal);
        if (s.result == 1) {
            EXPECT_TRUE(exact) << show(deal) << " reported as " << s.text;
        }
        if (exact && s.result == 0) lost.push_back(deal);
    }
    EXPECT_EQ(lost, (std::vector<Deal>{{3, 3, 8, 8}}));
}

// Every answer is exactly 24, uses the deal's four numbers, fits the server's 30-character
// field, and gives the evaluator the very float the solver accepted.
TEST_F(WholeSpace, EveryAnswerTextIsRight) {
    size_t longest = 0;
    for (const auto& [deal, s] : *answers_) {
        if (s.result == 0) {
            EXPECT_EQ(s.text, "untouched") << show(deal);
            continue;
        }
        const auto exact = evaluateexactly(s.text);
        ASSERT_TRUE(exact.has_value()) << show(deal) << ": " << s.text;
        EXPECT_EQ(exact->value, (Fraction{24, 1})) << show(deal) << ": " << s.text;
        std::vector<int> used = exact->numbers;
        std::sort(used.begin(), used.end());
        const Deal d = sorted(deal);
        EXPECT_EQ(used, std::vector<int>(d.begin(), d.end())) << s.text;

        const bool chain = s.text.back() == ')' && s.text.front() == '(' &&
                           std::count(s.text.begin(), s.text.end(), '(') == 3;
        EXPECT_LE(s.text.size(), chain ? 17u : 15u) << s.text;
        longest = std::max(longest, s.text.size());
        EXPECT_EQ(s.text.find_first_not_of("0123456789+-*/()"), std::string::npos) << s.text;

        float value = 0;
        ASSERT_EQ(Js(s.text.c_str(), &value), 0) << s.text;
        if (chain) {
            EXPECT_EQ(value, 24.0f) << s.text;
        } else {
            EXPECT_LT(std::fabs(double(value) - 24.0), 0.00001) << s.text;
        }
    }
    EXPECT_LE(longest, 29u);
}

}  // namespace
