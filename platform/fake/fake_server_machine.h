// SPDX-License-Identifier: GPL-2.0-or-later
// A server machine for tests: an 80x25 grid of console cells, keys the test presses, and a clock
// that moves only when the game idles or sleeps. Actions scripted for a tick (a record written
// into the swap file, a key pressed) run as soon as the clock reaches that tick.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/fake/scripted_clock.h"
#include "platform/pc/console_grid.h"
#include "platform/server_machine.h"

namespace platform {

class FakeServerMachine final : public ServerMachine {
public:
    // Clock, console, keyboard, machine.
    int32_t ticks() override;
    void clear() override { grid_.clear(); }
    void text_colour(int colour) override { grid_.text_colour(colour); }
    void text_background(int colour) override { grid_.text_background(colour); }
    void go_to(int column, int row) override { grid_.go_to(column, row); }
    void write(std::string_view bytes) override { grid_.write(bytes); }
    int row() override { return grid_.row(); }
    bool key_waiting() override;
    int read_key() override;
    void idle_until(int32_t tick) override;
    void sleep_seconds(int seconds) override;
    void begin_pause(int seconds) override { clock_.begin_pause(seconds); }
    bool pause_until(int32_t tick) override { return clock_.pause_until(tick); }
    uint32_t time_of_day() override { return time_of_day_; }

    // ---- The test's side.
    void at_tick(int32_t tick, std::function<void()> action);
    void press(std::initializer_list<int> codes);  // keys waiting from now on
    void press_at(int32_t tick, std::initializer_list<int> codes);
    void set_time_of_day(uint32_t seconds) { time_of_day_ = seconds; }
    // idle or a sleep that would reach this tick throws FakeMachineStop.
    void set_tick_limit(int32_t tick) { clock_.set_tick_limit(tick); }
    // Every question to the clock or the keyboard costs this many of the timer's cycles (65536 a
    // tick): a slow machine or file system, under which a long poll lets the ticks move on.
    void set_cycles_per_question(int64_t cycles) { clock_.set_cycles_per_question(cycles); }

    const Cell& cell(int column, int row) const { return grid_.cell(column, row); }  // from 1
    // The bytes of `length` cells from (column, row) on, along the row.
    std::string text(int column, int row, int length) const;
    std::string screen() const;  // all 25 rows, each ended by a newline, for failure messages
    int cursor_column() const { return grid_.column(); }
    int current_colour() const { return grid_.colour(); }
    int current_background() const { return grid_.background(); }

    int64_t idle_calls() const { return clock_.idle_calls(); }  // sleeps: the game's wake-ups
    const std::vector<int>& sleeps() const { return clock_.sleeps(); }  // seconds of every sleep

private:
    ConsoleGrid grid_;  // the terminal machine's own

    ScriptedClock clock_{20000};  // about 18 minutes of game time
    uint32_t time_of_day_ = 12345;
    std::deque<int> keys_;
    int64_t presses_ = 0;  // keys pressed so far: a key pressed during a sleep ends it
};

}  // namespace platform
