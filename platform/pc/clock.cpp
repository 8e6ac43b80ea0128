// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pc/clock.h"

#include <cmath>

namespace platform {

TickClock::TickClock() : start_(std::chrono::steady_clock::now()) {}

int32_t TickClock::ticks() {
    const std::chrono::duration<double> since = std::chrono::steady_clock::now() - start_;
    return static_cast<int32_t>(static_cast<int64_t>(since.count() * ticks::kTimerRate));
}

std::chrono::steady_clock::time_point TickClock::time_of_tick(int32_t tick) const {
    // Round up so that the moment lies inside the tick, never a hair before it.
    const double seconds = static_cast<double>(tick) / ticks::kTimerRate;
    const auto ns = static_cast<int64_t>(std::ceil(seconds * 1e9));
    return start_ + std::chrono::nanoseconds(ns);
}

}  // namespace platform
