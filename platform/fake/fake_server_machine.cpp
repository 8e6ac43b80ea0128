// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/fake/fake_server_machine.h"

namespace platform {

int32_t FakeServerMachine::ticks() {
    // Counted before the reading, so the answer includes the question's own cycles.
    clock_.count_pass();
    return clock_.now();
}

bool FakeServerMachine::key_waiting() {
    clock_.count_pass();
    return !keys_.empty();
}

int FakeServerMachine::read_key() {
    while (keys_.empty()) {
        // Only a scripted action can bring a key during this wait.
        if (!clock_.has_actions()) throw FakeMachineStop("the game waits for a key nobody presses");
        idle();
    }
    const int code = keys_.front();
    keys_.pop_front();
    return code;
}

void FakeServerMachine::idle_until(int32_t tick) {
    const int64_t before = presses_;
    // Sampled first, so that only a descriptor dropped during the sleep wakes the game; one never
    // named would otherwise end it at the first tick.
    const bool watching = change_watched(wake_descriptor_);
    clock_.idle_until(tick, [this, before, watching] {
        return presses_ != before || (watching && !change_watched(wake_descriptor_));
    });
}
void FakeServerMachine::sleep_seconds(int seconds) { clock_.sleep(seconds); }

void FakeServerMachine::at_tick(int32_t tick, std::function<void()> action) {
    clock_.at_tick(tick, std::move(action));
}

void FakeServerMachine::press(std::initializer_list<int> codes) {
    keys_.insert(keys_.end(), codes.begin(), codes.end());
    // One step per call suffices: idle_until only looks for a difference.
    ++presses_;
}

void FakeServerMachine::press_at(int32_t tick, std::initializer_list<int> codes) {
    // The list's array may be gone when the action runs, so the closure keeps a copy.
    std::vector<int> copy(codes);
    at_tick(tick, [this, copy] {
        keys_.insert(keys_.end(), copy.begin(), copy.end());
        ++presses_;
    });
}

std::string FakeServerMachine::text(int column, int row, int length) const {
    std::string out;
    // Stops at the right edge: text(78, 1, 10) gives the 3 bytes of columns 78 to 80.
    for (int i = 0; i < length && column + i <= kConsoleColumns; ++i) {
        out += static_cast<char>(cell(column + i, row).byte);
    }
    return out;
}

std::string FakeServerMachine::screen() const {
    std::string out;
    for (int r = 1; r <= kConsoleRows; ++r) out += text(1, r, kConsoleColumns) + "\n";
    return out;
}

}  // namespace platform
