// SPDX-License-Identifier: GPL-2.0-or-later
// The server's machine: an 80x25 PC colour text console, the keyboard, the timer.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/pc/clock.h"

namespace platform {

inline constexpr int kConsoleColumns = 80;
inline constexpr int kConsoleRows = 25;

// The text console. Every write uses the current text and background colours, which stay set
// until changed. Positions are (column, row) from 1.
class Console {
public:
    virtual ~Console() = default;
    // Blanks in the current background everywhere; the cursor goes to (1, 1).
    virtual void clear() = 0;
    virtual void text_colour(int colour) = 0;      // 0..15
    virtual void text_background(int colour) = 0;  // 0..7
    virtual void go_to(int column, int row) = 0;
    // Bytes of the PC character set at the cursor, which moves on (and to the next row at the
    // right edge). No byte is ever taken as a control sequence.
    virtual void write(std::string_view bytes) = 0;
    virtual int row() = 0;  // the cursor's row
};

// The keyboard as the PC gave it: a byte at a time, extended keys as 0 and then the scan code.
class Keyboard {
public:
    virtual ~Keyboard() = default;
    virtual bool key_waiting() = 0;
    virtual int read_key() = 0;  // waits for a key when none is waiting
};

// Everything the server program needs from the machine; main hands it the real one.
class ServerMachine : public Clock, public Console, public Keyboard {
public:
    // A pass of a loop with nothing to do: show what was written and sleep until tick `tick`
    // begins or a key arrives, whichever is first; returns at once when that tick has begun.
    // The loop names the next tick at which it has something to do.
    virtual void idle_until(int32_t tick) = 0;
    // Until the next tick begins (or a key).
    void idle() { idle_until(ticks() + 1); }
    // A sleep of idle_until ends too once the descriptor `descriptor` names turns readable (a
    // change in the game directory); it is asked before every such sleep, -1 for none then.
    // False when this machine cannot wait on one.
    virtual bool wake_on_readable(int (*descriptor)()) {
        wake_descriptor_ = descriptor;
        return true;
    }
    virtual void sleep_seconds(int seconds) = 0;
    // The pause between two deals, a sleep of `seconds` in which the loop still polls the file:
    // begin_pause starts it; pause_until sleeps until tick `tick` begins or the pause is over,
    // whichever is first, and says whether the pause goes on. Keys typed meanwhile stay waiting,
    // as in a sleep.
    virtual void begin_pause(int seconds) = 0;
    virtual bool pause_until(int32_t tick) = 0;
    virtual uint32_t time_of_day() = 0;  // seconds, only to seed the random generator

protected:
    int (*wake_descriptor_)() = nullptr;
};

}  // namespace platform
