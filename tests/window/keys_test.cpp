// SPDX-License-Identifier: GPL-2.0-or-later
// SDL key and text events into PC keystrokes, and the PC's 15-keystroke buffer.
#include <gtest/gtest.h>

#include <vector>

#include <SDL_keyboard.h>

#include "platform/pc/keycodes.h"
#include "platform/window/sdl_keys.h"

namespace platform {
namespace {

std::vector<int> drain(PcKeyboard& keyboard) {
    std::vector<int> bytes;
    while (keyboard.waiting()) bytes.push_back(keyboard.read());
    return bytes;
}

// Where a key sits on a US keyboard: the letters' places, all that the translation looks at.
SDL_Scancode us_place(SDL_Keycode key) {
    if (key < SDLK_a || key > SDLK_z) return SDL_SCANCODE_UNKNOWN;
    return static_cast<SDL_Scancode>(SDL_SCANCODE_A + (key - SDLK_a));
}

struct KeyCase {
    SDL_Keycode key;
    uint16_t modifiers;
    std::vector<int> bytes;  // what a program reads; empty: the key gives nothing of its own
};

TEST(KeyTranslation, EveryKeyGivesItsPcCode) {
    const KeyCase cases[] = {
        {SDLK_RETURN, KMOD_NONE, {pc::kEnter}},
        {SDLK_KP_ENTER, KMOD_NUM, {pc::kEnter}},
        {SDLK_BACKSPACE, KMOD_NONE, {pc::kBackspace}},
        {SDLK_ESCAPE, KMOD_NONE, {pc::kEsc}},
        {SDLK_TAB, KMOD_NONE, {pc::kTab}},
        {SDLK_TAB, KMOD_LALT, {pc::kTab}},
        {SDLK_UP, KMOD_NONE, {0, pc::kUp}},
        {SDLK_DOWN, KMOD_LSHIFT, {0, pc::kDown}},
        {SDLK_LEFT, KMOD_NONE, {0, pc::kLeft}},
        {SDLK_RIGHT, KMOD_NONE, {0, pc::kRight}},
        {SDLK_HOME, KMOD_NONE, {0, pc::kHome}},
        {SDLK_END, KMOD_NONE, {0, pc::kEnd}},
        {SDLK_PAGEUP, KMOD_NONE, {0, pc::kPageUp}},
        {SDLK_PAGEDOWN, KMOD_NONE, {0, pc::kPageDown}},
        {SDLK_INSERT, KMOD_NONE, {0, pc::kInsert}},
        {SDLK_DELETE, KMOD_NONE, {0, pc::kDelete}},
        {SDLK_F1, KMOD_NONE, {0, pc::kF1}},
        {SDLK_F5, KMOD_NONE, {0, pc::kF1 + 4}},
        {SDLK_F10, KMOD_NONE, {0, pc::kF1 + 9}},
        {SDLK_F11, KMOD_NONE, {}},
        // The keypad: the cursor block without Num Lock, digits (as text) with it.
        {SDLK_KP_8, KMOD_NONE, {0, pc::kUp}},
        {SDLK_KP_4, KMOD_NONE, {0, pc::kLeft}},
        {SDLK_KP_PERIOD, KMOD_NONE, {0, pc::kDelete}},
        {SDLK_KP_8, KMOD_NUM, {}},
        // Alt with a letter is the letter key's scan code; AltGr types characters instead.
        {SDLK_x, KMOD_LALT, {0, pc::kAltX}},
        {SDLK_x, KMOD_RALT | KMOD_SHIFT, {0, pc::kAltX}},
        {SDLK_a, KMOD_LALT, {0, pc::kAltLetter['a' - 'a']}},
        {SDLK_z, KMOD_LALT, {0, pc::kAltLetter['z' - 'a']}},
        {SDLK_q, KMOD_MODE, {}},
        {SDLK_q, KMOD_RALT | KMOD_LCTRL, {}},
        // Typed characters come from text events only.
        {SDLK_x, KMOD_NONE, {}},
        {SDLK_1, KMOD_LSHIFT, {}},
        {SDLK_SPACE, KMOD_NONE, {}},
        {SDLK_LSHIFT, KMOD_LSHIFT, {}},
    };
    for (const KeyCase& c : cases) {
        PcKeyboard keyboard;
        KeyTranslator(keyboard).key_down(c.key, us_place(c.key), c.modifiers);
        EXPECT_EQ(drain(keyboard), c.bytes)
            << SDL_GetKeyName(c.key) << " modifiers " << c.modifiers;
    }
}

TEST(WindowKeys, AreTheWindowsAndNeverReachTheGame) {
    struct Case {
        SDL_Keycode key;
        uint16_t modifiers;
        WindowCommand command;
        std::vector<int> bytes;  // what the game reads
    };
    const Case cases[] = {
        {SDLK_F11, KMOD_NONE, WindowCommand::toggle_fullscreen, {}},
        {SDLK_F11, KMOD_LSHIFT, WindowCommand::toggle_fullscreen, {}},
        {SDLK_RETURN, KMOD_LALT, WindowCommand::toggle_fullscreen, {}},
        {SDLK_KP_ENTER, KMOD_RALT | KMOD_NUM, WindowCommand::toggle_fullscreen, {}},
        {SDLK_F12, KMOD_NONE, WindowCommand::toggle_sound, {}},
        // Enter without Alt, or with AltGr, is the game's; so are F1 to F10.
        {SDLK_RETURN, KMOD_NONE, WindowCommand::none, {pc::kEnter}},
        {SDLK_RETURN, KMOD_RALT | KMOD_LCTRL, WindowCommand::none, {pc::kEnter}},
        {SDLK_F10, KMOD_NONE, WindowCommand::none, {0, pc::kF1 + 9}},
        {SDLK_F1, KMOD_LALT, WindowCommand::none, {0, pc::kF1}},
    };
    for (const Case& c : cases) {
        PcKeyboard keyboard;
        EXPECT_EQ(KeyTranslator(keyboard).key_down(c.key, SDL_SCANCODE_UNKNOWN, c.modifiers),
                  c.command)
            << SDL_GetKeyName(c.key) << " modifiers " << c.modifiers;
        EXPECT_EQ(drain(keyboard), c.bytes)
            << SDL_GetKeyName(c.key) << " modifiers " << c.modifiers;
    }
}

TEST(KeyTranslation, AltWithALetterOfAnotherScriptTakesTheKeysPlace) {
    // Cyrillic "ch" lies on the X key: Alt with it is Alt+X; its text is dropped.
    PcKeyboard keyboard;
    KeyTranslator translator(keyboard);
    translator.key_down(0x447, SDL_SCANCODE_X, KMOD_LALT);
    translator.text("\xD1\x87");
    translator.key_down(0x447, SDL_SCANCODE_X, KMOD_NONE);
    EXPECT_EQ(drain(keyboard), (std::vector<int>{0, pc::kAltX}));
}

TEST(KeyTranslation, TextEventsTypeTheirPrintableCharacters) {
    PcKeyboard keyboard;
    KeyTranslator translator(keyboard);
    translator.key_down(SDLK_a, SDL_SCANCODE_A, KMOD_LSHIFT);
    translator.text("A");
    translator.text("~ 9");
    translator.text("\xC3\xA9");  // a character without a PC code here
    EXPECT_EQ(drain(keyboard), (std::vector<int>{'A', '~', ' ', '9'}));
}

TEST(KeyTranslation, AltXDropsItsTextOnly) {
    PcKeyboard keyboard;
    KeyTranslator translator(keyboard);
    translator.key_down(SDLK_x, SDL_SCANCODE_X, KMOD_LALT);
    translator.text("x");  // the text of the same press
    translator.key_down(SDLK_x, SDL_SCANCODE_X, KMOD_NONE);
    translator.text("x");
    // A backend that sends no text for Alt+X must not cost the next typed character.
    translator.key_down(SDLK_x, SDL_SCANCODE_X, KMOD_LALT);
    translator.key_down(SDLK_b, SDL_SCANCODE_B, KMOD_NONE);
    translator.text("b");
    EXPECT_EQ(drain(keyboard), (std::vector<int>{0, pc::kAltX, 'x', 0, pc::kAltX, 'b'}));
}

TEST(PcKeyboard, HoldsFifteenKeystrokesAndDropsTheRest) {
    PcKeyboard keyboard;
    EXPECT_FALSE(keyboard.waiting());
    EXPECT_EQ(keyboard.read(), -1);
    for (int i = 0; i < 20; ++i) keyboard.push({static_cast<uint8_t>('a' + i), false});
    const std::vector<int> bytes = drain(keyboard);
    ASSERT_EQ(bytes.size(), 15u);
    EXPECT_EQ(bytes.front(), 'a');
    EXPECT_EQ(bytes.back(), 'o');
}

TEST(PcKeyboard, AnExtendedKeyIsOneKeystrokeReadAsTwoBytes) {
    PcKeyboard keyboard;
    for (int i = 0; i < 15; ++i) keyboard.push({pc::kUp, true});
    keyboard.push({'a', false});  // the buffer is full: dropped
    // Reading the 0 frees the keystroke's place; its scan code waits outside the buffer.
    EXPECT_EQ(keyboard.read(), 0);
    keyboard.push({'b', false});
    std::vector<int> expected{pc::kUp};
    for (int i = 0; i < 14; ++i) expected.insert(expected.end(), {0, pc::kUp});
    expected.push_back('b');
    EXPECT_EQ(drain(keyboard), expected);
}

TEST(PcKeyboard, OneReadOfAnUpLeavesItsScanCodeWaiting) {
    // A failure text waits for one byte; the fresh name field then takes the 72 as "H".
    PcKeyboard keyboard;
    keyboard.push({72, true});
    EXPECT_EQ(keyboard.read(), 0);
    EXPECT_TRUE(keyboard.waiting());
    EXPECT_EQ(keyboard.read(), 'H');
    EXPECT_FALSE(keyboard.waiting());
}

}  // namespace
}  // namespace platform
