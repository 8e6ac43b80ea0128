// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/fake/fake_player_machine.h"

#include <string>

namespace platform {

// Stands in for the player's machine with a scripted clock and keyboard. Actions queued with
// at_tick press keys or close the window, and every key goes through push, whose count ends an
// idle wait early.
int32_t FakePlayerMachine::ticks() {
    clock_.count_pass();
    return clock_.now();
}

bool FakePlayerMachine::key_waiting() {
    clock_.count_pass();
    return keyboard_.waiting();
}

int FakePlayerMachine::read_key() {
    // With no key waiting and no action left, nothing could press one, so the wait throws instead
    // of looping forever.
    while (!keyboard_.waiting()) {
        if (!clock_.has_actions()) throw FakePlayerStop("the game waits for a key nobody presses");
        idle();
    }
    return keyboard_.read();
}

// Stamping through ticks() counts a pass too. Client::ring(0) leaves 700, 500 and then 0 hertz for
// the silence.
void FakePlayerMachine::sound(int hertz) { tones_.push_back({hertz, ticks()}); }
void FakePlayerMachine::nosound() { tones_.push_back({0, ticks()}); }

void FakePlayerMachine::idle_until(int32_t tick) {
    // Compared by count, so a key already waiting does not end the wait.
    const int64_t before = presses_;
    // Only a watch that holds now and lapses during the wait ends it.
    const bool watching = change_watched(wake_descriptor_);
    clock_.idle_until(tick, [this, before, watching] {
        return presses_ != before || (watching && !change_watched(wake_descriptor_));
    });
}
void FakePlayerMachine::sleep_seconds(int seconds) { clock_.sleep(seconds); }

void FakePlayerMachine::at_tick(int32_t tick, std::function<void()> action) {
    clock_.at_tick(tick, std::move(action));
}

void FakePlayerMachine::push(PcKeystroke k) {
    ++presses_;  // a key dropped from a full buffer wakes the program all the same
    keyboard_.push(k);
}

void FakePlayerMachine::type(std::string_view characters) {
    for (char c : characters) push({static_cast<uint8_t>(c), false});
}

void FakePlayerMachine::press(int code) { push({static_cast<uint8_t>(code), false}); }
void FakePlayerMachine::press_extended(int scan) { push({static_cast<uint8_t>(scan), true}); }

void FakePlayerMachine::type_at(int32_t tick, std::string text) {
    // Captures a copy, since the action runs after this call returns.
    at_tick(tick, [this, text] { type(text); });
}

void FakePlayerMachine::press_at(int32_t tick, int code) {
    at_tick(tick, [this, code] { press(code); });
}

void FakePlayerMachine::press_extended_at(int32_t tick, int scan) {
    at_tick(tick, [this, scan] { press_extended(scan); });
}

void FakePlayerMachine::close_window_at(int32_t tick) {
    // Throws when the action runs, not when it is queued.
    at_tick(tick, [] { throw WindowClosed{}; });
}

}  // namespace platform
