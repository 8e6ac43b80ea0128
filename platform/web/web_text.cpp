// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/web/web_text.h"

#include <algorithm>

#include "platform/pc/keycodes.h"

namespace platform {
namespace {

struct PadButton {
    std::string_view name;
    PcKeystroke keystroke;
};

// The keypad's buttons other than the digits: the signs show as x and a division sign on the
// button but type what the keyboard types.
constexpr PadButton kPadButtons[] = {
    {"+", plain('+')},
    {"-", plain('-')},
    {"*", plain('*')},
    {"/", plain('/')},
    {"(", plain('(')},
    {")", plain(')')},
    {"Backspace", plain(pc::kBackspace)},
    {"Enter", plain(pc::kEnter)},
    {"Up", extended(pc::kUp)},
    {"Down", extended(pc::kDown)},
    {"Leave", extended(pc::kAltLetter['X' - 'A'])},
};

}  // namespace

std::vector<PcKeystroke> keystrokes_for_text(int deleted, std::string_view text) {
    std::vector<PcKeystroke> out(static_cast<size_t>(std::clamp(deleted, 0, kMostDeleted)),
                                 plain(pc::kBackspace));
    for (size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (c == '\r' || c == '\n') {
            out.push_back(plain(pc::kEnter));
            if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        } else if (c >= 32 && c <= 126) {
            out.push_back(plain(c));
        }
        // Bytes of 128 and more are UTF-8 of characters beyond ASCII: left out, byte by byte.
    }
    return out;
}

std::optional<PcKeystroke> keystroke_for_pad_button(std::string_view name) {
    if (name.size() == 1 && name[0] >= '0' && name[0] <= '9') return plain(name[0]);
    for (const PadButton& button : kPadButtons) {
        if (button.name == name) return button.keystroke;
    }
    return std::nullopt;
}

void TypedAhead::add(PcKeystroke keystroke) {
    if (count_ == kMostWaiting) return;
    ring_[(first_ + count_) % kMostWaiting] = keystroke;
    ++count_;
}

void TypedAhead::text(PcKeyboard& keyboard, const std::vector<PcKeystroke>& keystrokes) {
    for (const PcKeystroke& k : keystrokes) add(k);
    feed(keyboard);
}

void TypedAhead::key(PcKeyboard& keyboard, PcKeystroke keystroke) {
    if (count_ == 0) {
        keyboard.push(keystroke);
    } else {
        add(keystroke);
    }
}

void TypedAhead::feed(PcKeyboard& keyboard) {
    while (count_ > 0 && keyboard.count() < PcKeyboard::kCapacity) {
        keyboard.push(ring_[first_]);
        first_ = (first_ + 1) % kMostWaiting;
        --count_;
    }
}

}  // namespace platform
