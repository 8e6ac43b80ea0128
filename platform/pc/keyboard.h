// SPDX-License-Identifier: GPL-2.0-or-later
// The PC's keyboard buffer, which the window machine fills from SDL's events and the fake player
// machine from the tests' typing: the same code.
#pragma once

#include <array>
#include <cstdint>

#include "platform/pc/keycodes.h"

namespace platform {

// One keystroke as the PC's buffer holds it: a character, or an extended key, which a program
// reads as two bytes (0, then the scan code) but which fills one place in the buffer.
struct PcKeystroke {
    uint8_t code = 0;  // the character, or the scan code of an extended key
    bool extended = false;
    bool operator==(const PcKeystroke&) const = default;
};

// The keystroke of a character, and of an extended key by its scan code: the key tables of the
// window and the page are written with them.
constexpr PcKeystroke plain(uint8_t c) { return {c, false}; }
constexpr PcKeystroke extended(uint8_t scan) { return {scan, true}; }

// The PC's keyboard buffer: 15 waiting keystrokes, more are dropped. When the 0 of an extended
// key has been read, its scan code waits outside the buffer until the next read, as the PC's C
// library kept it; so a program that reads one byte of an Up leaves "H" (72) waiting.
class PcKeyboard {
public:
    static constexpr int kCapacity = pc::kKeyboardBuffer;

    void push(PcKeystroke keystroke);  // dropped when the buffer is full
    bool waiting() const { return scan_waiting_ || count_ > 0; }
    int count() const { return count_; }  // keystrokes in the buffer
    int read();                           // the next byte, 0..255; -1 when nothing waits

private:
    std::array<PcKeystroke, kCapacity> ring_{};
    int first_ = 0;
    int count_ = 0;
    bool scan_waiting_ = false;
    uint8_t scan_ = 0;
};

}  // namespace platform
