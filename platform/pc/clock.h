// SPDX-License-Identifier: GPL-2.0-or-later
// The PC timer, as the game sees it: ticks since the program started, 18.2065 a second.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/pc/ticks.h"

namespace platform {

class Clock {
public:
    virtual ~Clock() = default;
    // Whole ticks since the program started, as a signed 32-bit count.
    virtual int32_t ticks() = 0;
};

// The real clock: the monotonic clock, counted from the moment the object is made.
class TickClock final : public Clock {
public:
    TickClock();
    int32_t ticks() override;
    // The moment at which tick number `tick` begins, for sleeping until it.
    std::chrono::steady_clock::time_point time_of_tick(int32_t tick) const;

private:
    std::chrono::steady_clock::time_point start_;
};

// A clock for tests: time moves only when the test moves it.
class FakeClock final : public Clock {
public:
    int32_t ticks() override { return now_; }
    void set(int32_t tick) { now_ = tick; }
    void advance(int32_t delta) { now_ += delta; }

private:
    int32_t now_ = 0;
};

}  // namespace platform
