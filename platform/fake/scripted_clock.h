// SPDX-License-Identifier: GPL-2.0-or-later
// Time for the fake machines the tests run the game on. It moves only when the game idles or
// sleeps, counted in the PC timer's input cycles (65536 a tick, 1193182 a second), so that
// seconds turn into ticks exactly as a real clock shows them. Actions scripted for a tick (a
// record written into the swap file, a key pressed) run as soon as the clock reaches that tick.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <stdexcept>
#include <vector>

#include "platform/pc/ticks.h"

namespace platform {

// Thrown when the game would run past the test's time limit, spins without idling, or waits
// for a key that no script will ever press.
struct FakeMachineStop : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Whether the program named a descriptor for a change to wake it (see wake_on_readable): once
// the change has come it names none, the change taken in, and the sleep ends on that tick.
inline bool change_watched(int (*descriptor)()) {
    return descriptor != nullptr && descriptor() >= 0;
}

class ScriptedClock {
public:
    explicit ScriptedClock(int32_t tick_limit) : tick_limit_(tick_limit) {}

    int32_t now() const { return static_cast<int32_t>(cycles_ / ticks::kTimerCyclesPerTick); }
    // One question of the game to the clock or the keyboard; too many without idling is a spin.
    void count_pass();
    // On to the start of tick `tick`, or of the first tick on the way at whose start `woken`
    // holds (a key was pressed meanwhile). A tick that has begun already returns at once and is
    // no sleep: a loop that keeps asking for one is spinning.
    void idle_until(int32_t tick, const std::function<bool()>& woken);
    void sleep(int seconds);
    // A sleep of `seconds` taken in pieces: each piece goes on to the start of tick `tick` or to
    // the sleep's end, whichever is first; false once the sleep is over. Counted as one sleep.
    void begin_pause(int seconds);
    bool pause_until(int32_t tick);
    // Every question to the clock or the keyboard takes this many cycles: a machine whose work
    // takes time, where a long poll lets the ticks move on under it. 0 (the default): work is
    // instant and time moves only when the game idles or sleeps.
    void set_cycles_per_question(int64_t cycles) { cycles_per_question_ = cycles; }

    void at_tick(int32_t tick, std::function<void()> action);
    bool has_actions() const { return !actions_.empty(); }
    // idle or a sleep that would reach this tick throws FakeMachineStop.
    void set_tick_limit(int32_t tick) { tick_limit_ = tick; }
    int64_t idle_calls() const { return idle_calls_; }          // sleeps of idle_until: wake-ups
    const std::vector<int>& sleeps() const { return sleeps_; }  // seconds of every sleep

private:
    void advance_to(int64_t cycle);

    int64_t cycles_ = 0;
    int32_t tick_limit_;
    std::multimap<int32_t, std::function<void()>> actions_;
    std::vector<int> sleeps_;
    int64_t idle_calls_ = 0;
    int64_t calls_since_idle_ = 0;
    int64_t cycles_per_question_ = 0;
    int64_t pause_end_ = 0;
};

}  // namespace platform
