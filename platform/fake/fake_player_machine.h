// SPDX-License-Identifier: GPL-2.0-or-later
// A player machine for tests: the real frame without a window, keys the test types into a
// 15-keystroke buffer as the PC's, a clock that moves only when the game idles or sleeps, and a
// log of the speaker's tones. Actions scripted for a tick (a record written into the swap file,
// a key pressed) run as soon as the clock reaches that tick.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/scripted_clock.h"
#include "platform/pc/frame.h"
#include "platform/pc/keyboard.h"
#include "platform/player_machine.h"

namespace platform {

using FakePlayerStop = FakeMachineStop;

// One change of the speaker: a tone of `hertz`, or silence (0), from `tick` on.
struct ToneChange {
    int hertz = 0;
    int32_t tick = 0;
    bool operator==(const ToneChange&) const = default;
};

class FakePlayerMachine final : public PlayerMachine {
public:
    int32_t ticks() override;
    Frame& frame() override { return frame_; }
    bool key_waiting() override;
    int read_key() override;
    void sound(int hertz) override;
    void nosound() override;
    void idle_until(int32_t tick) override;
    void sleep_seconds(int seconds) override;
    void close() override { closed_ = true; }

    // ---- The test's side.
    void at_tick(int32_t tick, std::function<void()> action);
    // Keystrokes into the buffer now; those beyond 15 waiting are dropped, as on the PC.
    void type(std::string_view characters);
    void press(int code);           // a character or control key: Enter 13, Esc 27, ...
    void press_extended(int scan);  // read as 0 and then the scan code: Up 72, Alt+X 45, ...
    void type_at(int32_t tick, std::string text);
    void press_at(int32_t tick, int code);
    void press_extended_at(int32_t tick, int scan);
    // The player closes the window at the tick: the waits and key reads throw WindowClosed.
    void close_window_at(int32_t tick);
    // idle or a sleep that would reach this tick throws FakePlayerStop.
    void set_tick_limit(int32_t tick) { clock_.set_tick_limit(tick); }

    bool closed() const { return closed_; }
    const std::vector<ToneChange>& tones() const { return tones_; }
    const std::vector<int>& sleeps() const { return clock_.sleeps(); }  // seconds of every sleep
    int64_t idle_calls() const { return clock_.idle_calls(); }  // sleeps: the game's wake-ups
    int keys_waiting() const { return keyboard_.count(); }

private:
    void push(PcKeystroke k);

    Frame frame_;
    PcKeyboard keyboard_;  // the window machine's own
    int64_t presses_ = 0;  // keystrokes typed so far: one typed during a sleep ends it

    ScriptedClock clock_{1'000'000};
    std::vector<ToneChange> tones_;
    bool closed_ = false;
};

}  // namespace platform
