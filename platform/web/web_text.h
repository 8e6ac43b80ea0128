// SPDX-License-Identifier: GPL-2.0-or-later
// The PC's keystrokes for what the page's own controls give, beside web_keys.h's physical keys:
// the text the system's on-screen keyboard puts into the page's text field, and the keypad's
// buttons. Plain C++, so that the tests run it natively too.
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

#include "platform/pc/keyboard.h"

namespace platform {

// An edit of the page's text field: `deleted` characters taken from its end, then `text` (UTF-8)
// added. Each deleted character is a Backspace (at most kMostDeleted); each character 32..126 of
// the text is typed as it is, a line break ("\r\n", "\n" or "\r") is Enter, and anything else,
// which no key of the PC types, is left out.
inline constexpr int kMostDeleted = 256;
std::vector<PcKeystroke> keystrokes_for_text(int deleted, std::string_view text);

// A keypad button by its name: "0" to "9", "+", "-", "*", "/", "(", ")", "Backspace", "Enter",
// "Up", "Down" and "Leave" (Alt+X); none for any other name.
std::optional<PcKeystroke> keystroke_for_pad_button(std::string_view name);

// Keystrokes of the text field that found the PC's buffer full: a system keyboard gives a word at
// once, so they wait here, in order, and go into the buffer as the game reads it. A physical
// key goes straight into the buffer (dropped when it is full, as on the PC) unless text waits
// before it.
class TypedAhead {
public:
    static constexpr size_t kMostWaiting = 512;  // beyond these, text is dropped

    void text(PcKeyboard& keyboard, const std::vector<PcKeystroke>& keystrokes);
    void key(PcKeyboard& keyboard, PcKeystroke keystroke);
    // Moves what waits into the buffer while it has room.
    void feed(PcKeyboard& keyboard);
    size_t waiting() const { return count_; }

private:
    void add(PcKeystroke keystroke);  // dropped when kMostWaiting wait

    std::array<PcKeystroke, kMostWaiting> ring_{};
    size_t first_ = 0;
    size_t count_ = 0;
};

}  // namespace platform
