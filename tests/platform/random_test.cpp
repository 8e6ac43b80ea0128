// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/random.h"

#include <gtest/gtest.h>

// Two generators given one seed must yield the same 10000 values, all from 0 to 32767, with some
// near each end of the range.
TEST(Random, StaysInThePcRangeAndRepeatsForASeed) {
    platform::Random a, b;
    a.seed(1234);
    b.seed(1234);
    bool high = false, low = false;
    for (int i = 0; i < 10000; ++i) {
        const int16_t x = a.next();
        ASSERT_EQ(x, b.next());
        ASSERT_GE(x, 0);
        ASSERT_LE(x, 32767);
        high |= x > 30000;
        low |= x < 2000;
    }
    EXPECT_TRUE(high && low);
}
