// SPDX-License-Identifier: GPL-2.0-or-later
// The player's machine: the frame shown in a window, the keyboard, the PC speaker, the timer.
#pragma once

#include "platform/pc/clock.h"
#include "platform/pc/frame.h"

namespace platform {

// Thrown out of the machine's waits and key reads when the player closes the window, or SIGINT,
// SIGTERM or SIGHUP asks the program to end: the game leaves then as by its own way out.
struct WindowClosed {};

class PlayerMachine : public Clock {
public:
    virtual Frame& frame() = 0;

    // The keyboard as the PC gave it: a byte at a time, extended keys as 0 and then the scan
    // code; at most 15 keystrokes wait, more are dropped.
    virtual bool key_waiting() = 0;
    virtual int read_key() = 0;  // waits for a key when none is waiting, keeping the window live

    virtual void sound(int hertz) = 0;  // a square wave until nosound
    virtual void nosound() = 0;

    // A pass of a loop with nothing to do: show the frame if it changed and sleep until tick
    // `tick` begins or an event arrives, whichever is first; returns at once when that tick has
    // begun. The loop names the next tick at which it has something to do.
    virtual void idle_until(int32_t tick) = 0;
    // Until the next tick begins (or an event).
    void idle() { idle_until(ticks() + 1); }
    // A sleep of idle_until ends too once the descriptor `descriptor` names turns readable (a
    // change in the game directory); it is asked before every such sleep, -1 for none then.
    // False when this machine cannot wait on one.
    virtual bool wake_on_readable(int (*descriptor)()) {
        wake_descriptor_ = descriptor;
        return true;
    }
    // Whole seconds, during which the window stays live.
    virtual void sleep_seconds(int seconds) = 0;
    // Closes the window (the program then ends).
    virtual void close() = 0;

protected:
    int (*wake_descriptor_)() = nullptr;
};

}  // namespace platform
