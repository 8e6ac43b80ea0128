// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pc/clock.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/pc/ticks.h"

TEST(TickClock, StartsNearZeroAndCountsAtThePcRate) {
    platform::TickClock clock;
    // A tick lasts about 55 ms, so the first boundary may pass between construction and this call;
    // a reading of 1 is therefore accepted.
    EXPECT_LE(clock.ticks(), 1);
    // Tick 182 begins 182 / 18.2065 seconds after the start: just under ten seconds.
    const auto at = clock.time_of_tick(182) - clock.time_of_tick(0);
    // Only the distance from tick 0 is checked, since the clock starts at whatever moment it was
    // built.
    EXPECT_NEAR(std::chrono::duration<double>(at).count(), 182 / ticks::kTimerRate, 1e-6);
}

TEST(TickClock, TicksDoNotRunBackwards) {
    platform::TickClock clock;
    int32_t last = clock.ticks();
    for (int i = 0; i < 1000; ++i) {
        const int32_t now = clock.ticks();
        // Equal readings pass, because many of the thousand calls fall within one tick.
        ASSERT_GE(now, last);
        last = now;
    }
}

TEST(FakeClock, MovesOnlyWhenTold) {
    platform::FakeClock clock;
    EXPECT_EQ(clock.ticks(), 0);
    clock.advance(10);
    EXPECT_EQ(clock.ticks(), 10);
    clock.set(-5);
    EXPECT_EQ(clock.ticks(), -5);
}
