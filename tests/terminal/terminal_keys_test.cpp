// SPDX-License-Identifier: GPL-2.0-or-later
// Terminal input to PC key codes: what each key, Esc sequence and ncurses key code reads as.
#include "platform/terminal/terminal_keys.h"

#include <gtest/gtest.h>

#include <string>
#include <variant>
#include <vector>

#include "platform/pc/keycodes.h"
#include "platform/terminal/ncurses_wide.h"

namespace platform {
namespace {

// One step of input: a character, an ncurses key code, or the quiet after it.
struct Key {
    // Kept apart from char32_t because the numbers overlap: KEY_F(19) is 283, which is a
    // character's code as well.
    int code;
};
// Carries no data; its place in the list of steps is what tells decode to report the pause.
struct Quiet {};
using Step = std::variant<char32_t, Key, Quiet>;

// Feeds the steps in order to one fresh decoder and collects the codes after the last step. A
// sequence still open at that point adds nothing, which is how the row with a bare Esc and no
// Quiet comes to expect an empty list.
std::vector<int> decode(const std::vector<Step>& steps, bool meta_bit = false) {
    PcKeyDecoder decoder(meta_bit);
    for (const Step& step : steps) {
        if (const auto* c = std::get_if<char32_t>(&step)) decoder.character(*c);
        if (const auto* k = std::get_if<Key>(&step)) decoder.function_key(k->code);
        if (std::holds_alternative<Quiet>(step)) decoder.quiet();
    }
    // A key outside the plain characters comes out as two entries, a 0 and then its code: KEY_UP
    // gives {0, pc::kUp}, while 'y' gives one entry.
    std::vector<int> codes;
    while (!decoder.empty()) codes.push_back(decoder.pop());
    return codes;
}

// Makes one step of each character with no Quiet between them, so U"\x1bx" reads as Alt+X and not
// as Esc followed by x.
std::vector<Step> text(std::u32string_view s) { return {s.begin(), s.end()}; }

struct Case {
    const char* what;
    std::vector<Step> steps;
    // The flat list of popped codes, zeros included; empty where the input is dropped or still
    // waiting.
    std::vector<int> codes;
    // The last two rows feed the same code, 'x' | 0x80 = 0xF8, with this on and off: Alt+X in the
    // first, nothing in the second.
    bool meta_bit = false;
};

TEST(PcKeys, Decoding) {
    const Case cases[] = {
        {"answer keys as typed", text(U"yYnN"), {'y', 'Y', 'n', 'N'}},
        {"a lone Esc after the quiet", {U'\x1b', Quiet{}}, {pc::kEsc}},
        {"Esc waits for the quiet", {U'\x1b'}, {}},
        {"Esc x is Alt+X", text(U"\x1bx"), {0, pc::kAltX}},
        {"Esc X is Alt+X too", text(U"\x1bX"), {0, pc::kAltX}},
        {"Alt+X then Esc", {U'\x1b', U'x', U'\x1b', Quiet{}}, {0, pc::kAltX, pc::kEsc}},
        {"Alt+N is never Esc nor n", text(U"\x1bn"), {0, pc::kAltLetter['n' - 'a']}},
        {"Alt+digit",
         text(U"\x1b"
              U"1"),
         {0, pc::kAlt1}},
        {"Alt with a sign is dropped", text(U"\x1b-"), {}},
        {"an unknown CSI sequence is dropped", text(U"\x1b[1;5Pq"), {'q'}},
        {"a CSI sequence cut short", {U'\x1b', U'[', U'2', Quiet{}, U'y'}, {'y'}},
        {"an SS3 sequence is dropped", text(U"\x1bOSn"), {'n'}},
        {"Esc Esc and the quiet: Alt+Esc, one Esc", {U'\x1b', U'\x1b', Quiet{}}, {pc::kEsc}},
        {"Esc before an arrow key is dropped", {U'\x1b', Key{KEY_UP}}, {0, pc::kUp}},
        {"the minus key is 45 alone", text(U"-"), {'-'}},
        {"Enter, Backspace, Tab",
         text(U"\r\x7f\b\t"),
         {pc::kEnter, pc::kBackspace, pc::kBackspace, pc::kTab}},
        {"Ctrl+@", {U'\0'}, {0, 3}},
        {"arrows and editing keys",
         {Key{KEY_UP}, Key{KEY_DOWN}, Key{KEY_LEFT}, Key{KEY_RIGHT}, Key{KEY_HOME}, Key{KEY_END},
          Key{KEY_PPAGE}, Key{KEY_NPAGE}, Key{KEY_IC}, Key{KEY_DC}},
         {0, pc::kUp,  0, pc::kDown,   0, pc::kLeft,     0, pc::kRight,  0, pc::kHome,
          0, pc::kEnd, 0, pc::kPageUp, 0, pc::kPageDown, 0, pc::kInsert, 0, pc::kDelete}},
        {"F1, F10, F12",
         {Key{KEY_F(1)}, Key{KEY_F(10)}, Key{KEY_F(12)}},
         {0, pc::kF1, 0, pc::kF1 + 9, 0, pc::kF12}},
        // KEY_F(19) is 283, whose low byte is 27: it must never read as Esc.
        {"Shift+F7 is no Esc", {Key{KEY_F(19)}}, {0, pc::kShiftF1 + 6}},
        {"keys the PC lacks are dropped", {Key{KEY_F(40)}, Key{KEY_MOUSE}, Key{KEY_RESIZE}}, {}},
        {"ncurses Backspace and Enter",
         {Key{KEY_BACKSPACE}, Key{KEY_ENTER}},
         {pc::kBackspace, pc::kEnter}},
        {"a PC letter as its byte", text(U"\u00e6\u00a2"), {0x91, 0x9b}},
        {"a letter the PC lacks is dropped", text(U"\u20ac"), {}},
        {"the meta bit where the terminal sets it", {char32_t{'x' | 0x80}}, {0, pc::kAltX}, true},
        {"in UTF-8 that code is the letter \u00f8, not in the PC set", {char32_t{'x' | 0x80}}, {}},
    };
    for (const Case& c : cases) {
        // The decoder is new for each row, so a sequence left open in one cannot swallow the start
        // of the next.
        EXPECT_EQ(decode(c.steps, c.meta_bit), c.codes) << c.what;
    }
}

// Walks through Esc [ A one character at a time. The decoder waits after Esc and after the
// bracket; the final letter closes the sequence, which is dropped whole, so nothing is queued
// either.
TEST(PcKeys, WaitingOnlyInsideASequence) {
    PcKeyDecoder decoder;
    EXPECT_FALSE(decoder.waiting());
    decoder.character(U'\x1b');
    EXPECT_TRUE(decoder.waiting());
    decoder.character(U'[');
    EXPECT_TRUE(decoder.waiting());
    decoder.character(U'A');
    EXPECT_FALSE(decoder.waiting());
    EXPECT_TRUE(decoder.empty());
}

}  // namespace
}  // namespace platform
