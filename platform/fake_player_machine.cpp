/*
 * Stands in for the player's machine in a test, with keys, tones and time all held in memory. Time
 * is a count of cycles that moves only in advance_to, which idle and sleep_seconds call and which
 * runs the scripted actions that have come due. Those actions typically push keystrokes into a
 * bounded buffer, from which read_key takes them. Questions about the time or the keyboard are
 * counted, and only idling or sleeping resets the count, so a game that spins, runs out of time or
 * waits for a key that cannot come ends with an exception.
 */
#include "platform/fake_player_machine.h"

#include <string>

namespace platform {

namespace {
// A loop that asks the clock or the keyboard this often without idling is spinning.
constexpr int64_t kSpinLimit = 100000;
}  // namespace

int32_t FakePlayerMachine::ticks() {
    count_pass();
    return static_cast<int32_t>(cycles_ / kCyclesPerTick);
}

void FakePlayerMachine::count_pass() {
    if (++calls_since_idle_ > kSpinLimit) throw FakePlayerStop("the game spins without idling");
}

bool FakePlayerMachine::key_waiting() {
    count_pass();
    return scan_waiting_ || !keys_.empty();
}

// An extended key takes two reads: Up gives 0 first and its scan code 72 on the next call. The
// pending scan code goes before the buffer, so that no other key can come between the two halves.
int FakePlayerMachine::read_key() {
    while (!scan_waiting_ && keys_.empty()) {
        if (actions_.empty()) throw FakePlayerStop("the game waits for a key nobody presses");
        idle();
    }
    if (scan_waiting_) {
        scan_waiting_ = false;
        return scan_;
    }
    const Keystroke k = keys_.front();
    // The keystroke leaves the buffer at its first read, so an extended key frees its place before
    // its scan code is fetched.
    keys_.pop_front();
    if (k.extended) {
        scan_waiting_ = true;
        scan_ = k.code;
        return 0;
    }
    return k.code;
}

void FakePlayerMachine::sound(int hertz) { tones_.push_back({hertz, ticks()}); }
void FakePlayerMachine::nosound() { tones_.push_back({0, ticks()}); }

void FakePlayerMachine::idle() {
    ++idle_calls_;
    calls_since_idle_ = 0;
    // Goes to the next tick boundary; a clock already on one moves a whole tick, so each call
    // makes progress.
    advance_to((cycles_ / kCyclesPerTick + 1) * kCyclesPerTick);
}

void FakePlayerMachine::sleep_seconds(int seconds) {
    sleeps_.push_back(seconds);
    calls_since_idle_ = 0;
    // Added to the exact cycle count, not to whole ticks, so fractions of a tick add up over
    // several sleeps.
    advance_to(cycles_ + seconds * kCyclesPerSecond);
}

void FakePlayerMachine::advance_to(int64_t cycle) {
    cycles_ = cycle;
    const int32_t now = static_cast<int32_t>(cycles_ / kCyclesPerTick);
    // Comes before the loop, so actions due in a jump that reaches the limit are not run.
    if (now >= tick_limit_) throw FakePlayerStop("the test's time ran out");
    while (!actions_.empty() && actions_.begin()->first <= now) {
        auto action = std::move(actions_.begin()->second);
        // Removed before the call, since the action may itself add to `actions_` or throw.
        actions_.erase(actions_.begin());
        action();
    }
}

void FakePlayerMachine::at_tick(int32_t tick, std::function<void()> action) {
    // Actions for the same tick run in the order they were added. One for a tick already reached
    // waits for the next advance of the clock.
    actions_.emplace(tick, std::move(action));
}

void FakePlayerMachine::push(Keystroke k) {
    // A keystroke that finds the buffer full is dropped silently. An extended key takes one place,
    // not two.
    if (static_cast<int>(keys_.size()) < kKeyBufferSize) keys_.push_back(k);
}

void FakePlayerMachine::type(std::string_view characters) {
    // The cast keeps characters above 127 as codes 128 to 255 where char is signed.
    for (char c : characters) push({static_cast<uint8_t>(c), false});
}

void FakePlayerMachine::press(int code) { push({static_cast<uint8_t>(code), false}); }
void FakePlayerMachine::press_extended(int scan) { push({static_cast<uint8_t>(scan), true}); }

void FakePlayerMachine::type_at(int32_t tick, std::string text) {
    at_tick(tick, [this, text] { type(text); });
}

void FakePlayerMachine::press_at(int32_t tick, int code) {
    at_tick(tick, [this, code] { press(code); });
}

void FakePlayerMachine::press_extended_at(int32_t tick, int scan) {
    at_tick(tick, [this, scan] { press_extended(scan); });
}

}  // namespace platform
