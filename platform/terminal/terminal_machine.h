// SPDX-License-Identifier: GPL-2.0-or-later
// The server's real machine: the terminal it was started in, through ncurses. The 80x25 console
// is the top-left corner of the terminal; a smaller terminal shows what fits and the rest is kept
// to be shown when it grows.
#pragma once

#include <chrono>
#include <csignal>
#include <cstdint>
#include <cwchar>
#include <memory>
#include <string>

#include "platform/pc/clock.h"
#include "platform/pc/console_grid.h"
#include "platform/server_machine.h"
#include "platform/terminal/terminal_colours.h"
#include "platform/terminal/terminal_keys.h"

namespace platform {

class TerminalMachine final : public ServerMachine {
public:
    // Takes over the terminal on standard input and output. Returns null, with one sentence for
    // the operator in `error`, when they are not a terminal or ncurses cannot drive it.
    static std::unique_ptr<TerminalMachine> open(std::string& error);
    ~TerminalMachine() override;
    TerminalMachine(const TerminalMachine&) = delete;
    TerminalMachine& operator=(const TerminalMachine&) = delete;

    // Gives the terminal back as it was; later calls do nothing.
    void restore();
    // For the swap library's fatal-error hook: restores the open terminal, if there is one.
    static void restore_open_terminal();

    int32_t ticks() override { return clock_.ticks(); }
    void clear() override;
    void text_colour(int colour) override { grid_.text_colour(colour); }
    void text_background(int colour) override { grid_.text_background(colour); }
    void go_to(int column, int row) override;
    void write(std::string_view bytes) override;
    int row() override { return grid_.row(); }
    bool key_waiting() override;
    int read_key() override;
    void idle_until(int32_t tick) override;
    void sleep_seconds(int seconds) override;
    void begin_pause(int seconds) override;
    bool pause_until(int32_t tick) override;
    uint32_t time_of_day() override;

private:
    using TimePoint = std::chrono::steady_clock::time_point;

    TerminalMachine() = default;
    bool start(std::string& error);
    void draw(int column, int row);
    void repaint();
    void read_keys();
    // Sleeps until `deadline` (forever when it is null), a signal, or, with `keys`, a key.
    // Returns whether a key is there to read.
    // `change`, when not -1: a descriptor whose turning readable ends the wait too.
    bool wait(const TimePoint* deadline, bool keys, int change = -1);
    void check_signals();
    void show();  // refresh, unless the terminal is given back
    // Job control: the terminal given back before a stop and while in the background, taken
    // again (every mode set anew, the console repainted) once the server is in the foreground.
    bool in_foreground() const;
    void give_back_terminal();
    void take_terminal();
    void stop();
    bool given_back_ = false;
    // Started without this terminal as its controlling terminal (setsid, su -c): no job control
    // reaches the server, nor do the terminal's signals, which belong to its foreground group.
    // The signal keys then come as bytes and do what the signals would; the size is looked at
    // on each read, as no SIGWINCH comes either.
    bool detached_ = false;
    int interrupt_key_ = -1;  // the terminal's INTR, QUIT and SUSP characters, or -1
    int quit_key_ = -1;
    int suspend_key_ = -1;
    bool signal_key(wint_t ch);
    void follow_size();
    [[noreturn]] void leave_on_signal(int signal);
    TimePoint sequence_deadline() const;

    TickClock clock_;
    void* screen_ = nullptr;  // ncurses' SCREEN
    bool open_ = false;
    bool unicode_ = false;
    ColourDepth depth_ = ColourDepth::none;
    int colour_pairs_ = 0;
    wchar_t glyphs_[256] = {};

    ConsoleGrid grid_;  // kept whole: a terminal that grows shows the rest

    PcKeyDecoder keys_;
    TimePoint last_input_{};
    TimePoint pause_end_{};  // of the pause between two deals

    void give_back_signals();
    sigset_t handled_{};    // the leaving signals this machine catches
    sigset_t wait_mask_{};  // the signal mask while waiting: the leaving signals let through
};

}  // namespace platform
