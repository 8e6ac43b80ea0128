// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/fake/scripted_clock.h"

#include <algorithm>

namespace platform {

namespace {
// A loop that asks the clock or the keyboard this often without idling is spinning.
constexpr int64_t kSpinLimit = 100000;
}  // namespace

void ScriptedClock::count_pass() {
    if (++calls_since_idle_ > kSpinLimit) throw FakeMachineStop("the game spins without idling");
    if (cycles_per_question_ > 0) advance_to(cycles_ + cycles_per_question_);
}

void ScriptedClock::idle_until(int32_t tick, const std::function<bool()>& woken) {
    if (tick <= now()) return;
    ++idle_calls_;
    calls_since_idle_ = 0;
    do {
        // Cycle 70000 goes to 131072, the next tick's start; actions due there run before woken is
        // asked.
        advance_to((cycles_ / ticks::kTimerCyclesPerTick + 1) * ticks::kTimerCyclesPerTick);
    } while (now() < tick && !woken());
}

void ScriptedClock::sleep(int seconds) {
    sleeps_.push_back(seconds);
    calls_since_idle_ = 0;
    // One jump: an action due midway runs after it and sees now() at the sleep's end.
    advance_to(cycles_ + seconds * ticks::kTimerCyclesPerSecond);
}

void ScriptedClock::begin_pause(int seconds) {
    sleeps_.push_back(seconds);
    pause_end_ = cycles_ + seconds * ticks::kTimerCyclesPerSecond;
}

bool ScriptedClock::pause_until(int32_t tick) {
    // The end may fall inside a tick: for one second begun at cycle 0, tick 18 stops at 1179648
    // and returns true, tick 19 stops at 1193182 and returns false.
    const int64_t until = std::min(int64_t{tick} * ticks::kTimerCyclesPerTick, pause_end_);
    if (until > cycles_) {
        calls_since_idle_ = 0;
        advance_to(until);
    }
    return cycles_ < pause_end_;
}

void ScriptedClock::advance_to(int64_t cycle) {
    cycles_ = cycle;
    // The limit comes first: actions due by then are left unrun.
    if (now() >= tick_limit_) throw FakeMachineStop("the test's time ran out");
    while (!actions_.empty() && actions_.begin()->first <= now()) {
        // Erased before the call, so an action may schedule others; one for a tick already reached
        // runs in this loop.
        auto action = std::move(actions_.begin()->second);
        actions_.erase(actions_.begin());
        action();
    }
}

void ScriptedClock::at_tick(int32_t tick, std::function<void()> action) {
    actions_.emplace(tick, std::move(action));
}

}  // namespace platform
