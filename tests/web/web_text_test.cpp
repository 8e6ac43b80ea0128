// SPDX-License-Identifier: GPL-2.0-or-later
// The page's text field and keypad as the PC's keystrokes: a table of what the system keyboards
// put into the field, the keypad's buttons, and text that finds the PC's buffer full.
#include <gtest/gtest.h>

#include <string_view>
#include <vector>

#include "platform/pc/keycodes.h"
#include "platform/web/web_text.h"

namespace {

using platform::PcKeyboard;
using platform::PcKeystroke;
using Keys = std::vector<PcKeystroke>;

constexpr PcKeystroke plain(uint8_t c) { return {c, false}; }
constexpr PcKeystroke ext(uint8_t c) { return {c, true}; }
const PcKeystroke kBack = plain(pc::kBackspace);
const PcKeystroke kEnter = plain(pc::kEnter);

// The text does not own its bytes, so a row must point at storage that outlives the tests, as the
// string literals do. Built from a plain literal, it ends at the first NUL.
struct TextCase {
    const char* what;
    int deleted;
    std::string_view text;
    Keys keys;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase. Without it a failing row would be shown as raw bytes.
void PrintTo(const TextCase& t, std::ostream* os) { *os << t.what; }

class FieldEdits : public ::testing::TestWithParam<TextCase> {};

TEST_P(FieldEdits, GiveThePcKeystrokes) {
    EXPECT_EQ(platform::keystrokes_for_text(GetParam().deleted, GetParam().text), GetParam().keys);
}

// Backspaces come ahead of the new text: 3 deletions with "the" give three Backspaces, then t, h,
// e. "\r\n" counts as one Enter, but "\r\r" as two. Take care with hex escapes in new rows: they
// swallow every hex digit that follows, so a letter from a to f straight after one would change
// the byte.
INSTANTIATE_TEST_SUITE_P(
    Table, FieldEdits,
    ::testing::Values(
        TextCase{"nothing", 0, "", {}}, TextCase{"a letter", 0, "w", {plain('w')}},
        TextCase{"a word committed at once",
                 0,
                 "Ab 1",
                 {plain('A'), plain('b'), plain(' '), plain('1')}},
        TextCase{"the ends of the printable range", 0, " ~", {plain(' '), plain('~')}},
        TextCase{"a deletion", 1, "", {kBack}},
        TextCase{"a word replaced by its correction",
                 3,
                 "the",
                 {kBack, kBack, kBack, plain('t'), plain('h'), plain('e')}},
        TextCase{"a line break", 0, "\n", {kEnter}},
        TextCase{"a line break as Windows writes it is one Enter",
                 0,
                 "a\r\nb",
                 {plain('a'), kEnter, plain('b')}},
        TextCase{"a carriage return", 0, "\r\r", {kEnter, kEnter}},
        TextCase{"characters beyond ASCII are left out", 0, "\xc3\xa9t\xe2\x82\xac", {plain('t')}},
        TextCase{"control characters are left out", 0, "\t\x7f\x01z", {plain('z')}},
        TextCase{"a negative count deletes nothing", -5, "", {}}));

// A plain test, named apart from the table's rows, which run as Table/FieldEdits: a filter of
// FieldEdits.* picks this one alone.
TEST(FieldEdits, DeletionsAreBounded) {
    EXPECT_EQ(platform::keystrokes_for_text(1 << 30, "").size(),
              static_cast<size_t>(platform::kMostDeleted));
}

TEST(PadButtons, EachTypesItsKey) {
    const std::pair<std::string_view, PcKeystroke> table[] = {
        {"0", plain('0')},         {"9", plain('9')},    {"+", plain('+')},
        {"-", plain('-')},         {"*", plain('*')},    {"/", plain('/')},
        {"(", plain('(')},         {")", plain(')')},    {"Backspace", kBack},
        {"Enter", kEnter},         {"Up", ext(pc::kUp)}, {"Down", ext(pc::kDown)},
        {"Leave", ext(pc::kAltX)},
    };
    for (const auto& [name, keystroke] : table) {
        EXPECT_EQ(platform::keystroke_for_pad_button(name), keystroke) << name;
    }
    // Names match whole and by case: "leave" and "Enter " find no key, though "Leave" and "Enter"
    // do.
    for (std::string_view name : {"", "10", "x", "Escape", "leave", "Enter "}) {
        EXPECT_EQ(platform::keystroke_for_pad_button(name), std::nullopt) << name;
    }
}

std::vector<int> read_all(PcKeyboard& keyboard, platform::TypedAhead& ahead) {
    std::vector<int> bytes;
    for (;;) {
        // Feeding comes before the check, so the room left by each read is refilled first; an
        // empty keyboard here then ends the loop.
        ahead.feed(keyboard);
        if (!keyboard.waiting()) return bytes;
        bytes.push_back(keyboard.read());
    }
}

// The word has to be longer than kCapacity, or nothing would wait and the subtraction would wrap
// around.
TEST(TypedAhead, TextBeyondTheBufferWaitsAndKeepsItsOrder) {
    PcKeyboard keyboard;
    platform::TypedAhead ahead;
    const std::string_view word = "abcdefghijklmnopqrst";  // 20 letters at once
    ahead.text(keyboard, platform::keystrokes_for_text(0, word));
    EXPECT_EQ(keyboard.count(), PcKeyboard::kCapacity);
    EXPECT_EQ(ahead.waiting(), word.size() - PcKeyboard::kCapacity);
    // A physical key meanwhile comes after the text typed before it.
    ahead.key(keyboard, kEnter);
    std::vector<int> want(word.begin(), word.end());
    want.push_back(pc::kEnter);
    EXPECT_EQ(read_all(keyboard, ahead), want);
}

// Nothing waits here, so the last three presses are lost at the full buffer; in the test above,
// Enter is kept because text is already waiting.
TEST(TypedAhead, APhysicalKeyIsDroppedAtAFullBufferAsOnThePc) {
    PcKeyboard keyboard;
    platform::TypedAhead ahead;
    for (int i = 0; i < PcKeyboard::kCapacity + 3; ++i) ahead.key(keyboard, plain('k'));
    EXPECT_EQ(ahead.waiting(), 0u);
    EXPECT_EQ(read_all(keyboard, ahead).size(), static_cast<size_t>(PcKeyboard::kCapacity));
}

// Two pastes of 2000 make 4000 keystrokes, and what the keyboard does not take stops at
// kMostWaiting.
TEST(TypedAhead, WhatWaitsIsBounded) {
    PcKeyboard keyboard;
    platform::TypedAhead ahead;
    const Keys many(2000, plain('9'));
    ahead.text(keyboard, many);
    ahead.text(keyboard, many);
    EXPECT_EQ(ahead.waiting(), platform::TypedAhead::kMostWaiting);
    // Text is waiting, so this key would join the queue, but the bound holds for keys as well.
    ahead.key(keyboard, kEnter);
    EXPECT_EQ(ahead.waiting(), platform::TypedAhead::kMostWaiting);
}

}  // namespace
