// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/random.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>
#include <utility>

TEST(Random, RepeatsForASeedAsTheCLibraryDid) {
    // rand() of the C library's classic form, from srand(1).
    platform::Random first;
    first.seed(1);
    for (const int want : {16838, 5758, 10113, 17515, 31051, 5627, 23010, 7419}) {
        EXPECT_EQ(first.next(), want);
    }
    platform::Random a, b, other;
    a.seed(1234);
    b.seed(1234);
    other.seed(1235);
    int same_as_other = 0;
    for (int i = 0; i < 1000; ++i) {
        const int x = a.next();
        ASSERT_EQ(x, b.next());
        same_as_other += x == other.next();
    }
    EXPECT_LT(same_as_other, 10) << "another seed, another sequence";
}

TEST(Random, FillsTheRangeEvenly) {
    platform::Random r;
    r.seed(0xBEEF);
    // Values as an int, as the game takes them: 0..32767, every 15 bits in use.
    constexpr int kDraws = 65536;
    std::array<int, 32> buckets{};                // of 1024 values each
    std::array<int, 13> thirteen{};               // a dealt number is next() % 13 + 1
    std::set<std::pair<int, int>> pairs_of_four;  // the greetings take next() % 4 in turn
    int lowest = 32767, highest = 0, previous = 0;
    for (int i = 0; i < kDraws; ++i) {
        const int x = r.next();
        ASSERT_GE(x, 0);
        ASSERT_LE(x, 32767);
        lowest = std::min(lowest, x);
        highest = std::max(highest, x);
        ++buckets[static_cast<size_t>(x / 1024)];
        ++thirteen[static_cast<size_t>(x % 13)];
        if (i > 0) pairs_of_four.insert({previous % 4, x % 4});
        previous = x;
    }
    EXPECT_LT(lowest, 16);
    EXPECT_GT(highest, 32767 - 16);
    for (size_t b = 0; b < buckets.size(); ++b) {
        EXPECT_NEAR(buckets[b], kDraws / 32, kDraws / 32 / 8) << "values " << b * 1024 << "..";
    }
    for (size_t k = 0; k < thirteen.size(); ++k) {
        EXPECT_NEAR(thirteen[k], kDraws / 13, kDraws / 13 / 10) << "% 13 == " << k;
    }
    // The low bits of the state repeat every few steps; the result takes the high ones.
    EXPECT_EQ(pairs_of_four.size(), 16u);
}
