// SPDX-License-Identifier: GPL-2.0-or-later
// The PC's keyboard as a web page feeds it: a keydown event's `key` and `code` turned into the
// keystroke the PC's keyboard buffer held. Plain C++, so that the tests run it natively too.
#pragma once

#include <optional>
#include <string_view>

#include "platform/pc/keyboard.h"

namespace platform {

// What a keydown event says: its `key` (the layout's character, or the key's name) and `code`
// (the key's place on the keyboard, "KeyX" whatever the layout), and the modifiers held.
struct DomKey {
    std::string_view key;
    std::string_view code;
    bool alt = false;
    bool ctrl = false;
    bool meta = false;
    bool altgraph = false;  // AltGr, which types characters: no Alt then
};

// The keystroke of a key press, or none (the page leaves such a key to the browser): a typed
// character 32..126 as the layout gives it, Enter, Backspace, Esc, Tab, the cursor block, F1 to
// F10 as the PC's extended keys; Alt with a letter by the key's place, so that any layout, and
// macOS's Option, give Alt+X. F11 and F12 are the browser's.
std::optional<PcKeystroke> keystroke_for_dom_key(const DomKey& key);

}  // namespace platform
