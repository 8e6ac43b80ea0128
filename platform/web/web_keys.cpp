// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/web/web_keys.h"

#include "platform/pc/keycodes.h"

namespace platform {
namespace {

struct NamedKey {
    std::string_view name;
    PcKeystroke keystroke;
};

// Keys by their name in `key`. The keypad without Num Lock is named as the cursor block is.
constexpr NamedKey kNamedKeys[] = {
    {"Enter", plain(pc::kEnter)},       {"Backspace", plain(pc::kBackspace)},
    {"Escape", plain(pc::kEsc)},        {"Tab", plain(pc::kTab)},
    {"ArrowUp", extended(pc::kUp)},     {"ArrowDown", extended(pc::kDown)},
    {"ArrowLeft", extended(pc::kLeft)}, {"ArrowRight", extended(pc::kRight)},
    {"Home", extended(pc::kHome)},      {"End", extended(pc::kEnd)},
    {"PageUp", extended(pc::kPageUp)},  {"PageDown", extended(pc::kPageDown)},
    {"Insert", extended(pc::kInsert)},  {"Delete", extended(pc::kDelete)},
    {"F1", extended(pc::kF1)},          {"F2", extended(pc::kF1 + 1)},
    {"F3", extended(pc::kF1 + 2)},      {"F4", extended(pc::kF1 + 3)},
    {"F5", extended(pc::kF1 + 4)},      {"F6", extended(pc::kF1 + 5)},
    {"F7", extended(pc::kF1 + 6)},      {"F8", extended(pc::kF1 + 7)},
    {"F9", extended(pc::kF1 + 8)},      {"F10", extended(pc::kF1 + 9)},
};

bool plain_alt(const DomKey& k) { return k.alt && !k.ctrl && !k.meta && !k.altgraph; }

}  // namespace

std::optional<PcKeystroke> keystroke_for_dom_key(const DomKey& k) {
    // Alt with a letter first: with Option on macOS, `key` is some other character.
    if (plain_alt(k) && k.code.size() == 4 && k.code.substr(0, 3) == "Key" && k.code[3] >= 'A' &&
        k.code[3] <= 'Z') {
        return extended(pc::kAltLetter[k.code[3] - 'A']);
    }
    for (const NamedKey& named : kNamedKeys) {
        if (named.name == k.key) return named.keystroke;
    }
    // A character: one byte of 32..126 (UTF-8 of anything else is longer). Ctrl and Cmd with a
    // key are the browser's shortcuts; AltGr types.
    if (k.key.size() != 1 || ((k.ctrl || k.meta || k.alt) && !k.altgraph)) return std::nullopt;
    const auto c = static_cast<unsigned char>(k.key[0]);
    if (c < 32 || c > 126) return std::nullopt;
    return plain(c);
}

}  // namespace platform
