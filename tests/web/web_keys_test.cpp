// SPDX-License-Identifier: GPL-2.0-or-later
// The page's keys: keydown events as the PC's keystrokes, a table of what browsers send.
#include <gtest/gtest.h>

#include <optional>

#include "platform/pc/keycodes.h"
#include "platform/web/web_keys.h"

namespace {

using platform::DomKey;
using platform::PcKeystroke;

// One row of the table: what labels the case and also becomes its test name, and an empty
// keystroke means that the event gives the game nothing.
struct KeyCase {
    const char* what;
    DomKey key;
    std::optional<PcKeystroke> keystroke;
};

// GoogleTest finds this by argument-dependent lookup and prints the label on a failure, instead of
// the raw bytes of the struct.
void PrintTo(const KeyCase& k, std::ostream* os) { *os << k.what; }

// The flag marks an extended key: plain is a character by itself, ext a scan code.
constexpr PcKeystroke plain(uint8_t c) { return {c, false}; }
constexpr PcKeystroke ext(uint8_t c) { return {c, true}; }

// The flags are positional, in the order alt, ctrl, meta, altgraph, so a row that needs a later
// one must spell out those before it.
DomKey key(const char* k, const char* code, bool alt = false, bool ctrl = false, bool meta = false,
           bool altgraph = false) {
    return DomKey{k, code, alt, ctrl, meta, altgraph};
}

class DomKeys : public ::testing::TestWithParam<KeyCase> {};

TEST_P(DomKeys, GiveThePcKeystroke) {
    // Compares optionals, so a keystroke where none is expected fails just as a wrong one does.
    EXPECT_EQ(platform::keystroke_for_dom_key(GetParam().key), GetParam().keystroke);
}

// The rows fix which of the event's two names decides. Without Alt it is the key's text: "z" on
// KeyY gives 'z'. With Alt it is the place: "q" on KeyA gives Alt+A, and a Cyrillic letter on KeyX
// still gives Alt+X. AltGr arrives with alt and ctrl set too, so only the altgraph flag tells the
// '@' row from Ctrl+Alt+X, which gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Table, DomKeys,
    ::testing::Values(
        KeyCase{"letter", key("a", "KeyA"), plain('a')},
        KeyCase{"capital", key("A", "KeyA"), plain('A')},
        KeyCase{"layout's letter", key("z", "KeyY"), plain('z')},
        KeyCase{"space", key(" ", "Space"), plain(' ')},
        KeyCase{"tilde", key("~", "Backquote"), plain('~')},
        KeyCase{"bracket", key("(", "Digit9"), plain('(')},
        KeyCase{"keypad digit", key("8", "Numpad8"), plain('8')},
        KeyCase{"keypad Up without Num Lock", key("ArrowUp", "Numpad8"), ext(pc::kUp)},
        KeyCase{"Enter", key("Enter", "Enter"), plain(pc::kEnter)},
        KeyCase{"keypad Enter", key("Enter", "NumpadEnter"), plain(pc::kEnter)},
        KeyCase{"Backspace", key("Backspace", "Backspace"), plain(pc::kBackspace)},
        KeyCase{"Esc", key("Escape", "Escape"), plain(pc::kEsc)},
        KeyCase{"Tab", key("Tab", "Tab"), plain(pc::kTab)},
        KeyCase{"Up", key("ArrowUp", "ArrowUp"), ext(pc::kUp)},
        KeyCase{"Down", key("ArrowDown", "ArrowDown"), ext(pc::kDown)},
        KeyCase{"Left", key("ArrowLeft", "ArrowLeft"), ext(pc::kLeft)},
        KeyCase{"Delete", key("Delete", "Delete"), ext(pc::kDelete)},
        KeyCase{"F1", key("F1", "F1"), ext(pc::kF1)},
        KeyCase{"F10", key("F10", "F10"), ext(pc::kF1 + 9)},
        KeyCase{"F11 is the browser's", key("F11", "F11"), std::nullopt},
        KeyCase{"F12 is the browser's", key("F12", "F12"), std::nullopt},
        KeyCase{"Alt+X", key("x", "KeyX", true), ext(pc::kAltX)},
        KeyCase{"Alt+X with Option on macOS", key("\xe2\x89\x88", "KeyX", true), ext(pc::kAltX)},
        KeyCase{"Alt+X on a Cyrillic layout", key("\xd1\x87", "KeyX", true), ext(pc::kAltX)},
        KeyCase{"Alt+A by its place", key("q", "KeyA", true), ext(pc::kAltLetter[0])},
        KeyCase{"Alt with a digit", key("1", "Digit1", true), std::nullopt},
        KeyCase{"Ctrl+C is the browser's", key("c", "KeyC", false, true), std::nullopt},
        KeyCase{"Cmd+V is the browser's", key("v", "KeyV", false, false, true), std::nullopt},
        KeyCase{"Ctrl+Alt+X", key("x", "KeyX", true, true), std::nullopt},
        KeyCase{"AltGr types", key("@", "KeyQ", true, true, false, true), plain('@')},
        KeyCase{"a letter beyond ASCII", key("\xc3\xa9", "Digit2"), std::nullopt},
        KeyCase{"Shift alone", key("Shift", "ShiftLeft"), std::nullopt},
        KeyCase{"a dead key", key("Dead", "BracketLeft"), std::nullopt},
        KeyCase{"unidentified", key("Unidentified", ""), std::nullopt}),
    [](const auto& param_info) {
        // Test names may hold only letters, digits and underscores, so "Ctrl+C is the browser's"
        // becomes Ctrl_C_is_the_browser_s. Names must also be unique, so two labels may not differ
        // in punctuation alone.
        std::string name;
        // Labels stay plain ASCII, as isalnum is defined only for EOF and unsigned char values.
        for (const char* p = param_info.param.what; *p; ++p) name += std::isalnum(*p) ? *p : '_';
        return name;
    });

}  // namespace
