// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/window/sdl_keys.h"

namespace platform {
namespace {

struct KeyCode {
    SDL_Keycode key;
    PcKeystroke keystroke;
};

// Keys that give the same keystroke whatever the modifiers and the Num Lock.
constexpr KeyCode kControlKeys[] = {
    {SDLK_RETURN, plain(pc::kEnter)},
    {SDLK_KP_ENTER, plain(pc::kEnter)},
    {SDLK_BACKSPACE, plain(pc::kBackspace)},
    {SDLK_ESCAPE, plain(pc::kEsc)},
    {SDLK_TAB, plain(pc::kTab)},
    {SDLK_UP, extended(pc::kUp)},
    {SDLK_DOWN, extended(pc::kDown)},
    {SDLK_LEFT, extended(pc::kLeft)},
    {SDLK_RIGHT, extended(pc::kRight)},
    {SDLK_HOME, extended(pc::kHome)},
    {SDLK_END, extended(pc::kEnd)},
    {SDLK_PAGEUP, extended(pc::kPageUp)},
    {SDLK_PAGEDOWN, extended(pc::kPageDown)},
    {SDLK_INSERT, extended(pc::kInsert)},
    {SDLK_DELETE, extended(pc::kDelete)},
    {SDLK_F1, extended(pc::kF1)},
    {SDLK_F2, extended(pc::kF1 + 1)},
    {SDLK_F3, extended(pc::kF1 + 2)},
    {SDLK_F4, extended(pc::kF1 + 3)},
    {SDLK_F5, extended(pc::kF1 + 4)},
    {SDLK_F6, extended(pc::kF1 + 5)},
    {SDLK_F7, extended(pc::kF1 + 6)},
    {SDLK_F8, extended(pc::kF1 + 7)},
    {SDLK_F9, extended(pc::kF1 + 8)},
    {SDLK_F10, extended(pc::kF1 + 9)},
};

// The keypad without Num Lock is the cursor block (with Num Lock its digits come as text).
constexpr KeyCode kKeypadCursorKeys[] = {
    {SDLK_KP_8, extended(pc::kUp)},     {SDLK_KP_2, extended(pc::kDown)},
    {SDLK_KP_4, extended(pc::kLeft)},   {SDLK_KP_6, extended(pc::kRight)},
    {SDLK_KP_7, extended(pc::kHome)},   {SDLK_KP_1, extended(pc::kEnd)},
    {SDLK_KP_9, extended(pc::kPageUp)}, {SDLK_KP_3, extended(pc::kPageDown)},
    {SDLK_KP_0, extended(pc::kInsert)}, {SDLK_KP_PERIOD, extended(pc::kDelete)},
};

// AltGr (Mode, or Ctrl+Alt on some systems) types characters; only a plain Alt is Alt.
bool plain_alt(uint16_t modifiers) {
    return (modifiers & KMOD_ALT) && !(modifiers & (KMOD_CTRL | KMOD_MODE));
}

}  // namespace

WindowCommand window_command_for_key(SDL_Keycode key, uint16_t modifiers) {
    if (key == SDLK_F11) return WindowCommand::toggle_fullscreen;
    if ((key == SDLK_RETURN || key == SDLK_KP_ENTER) && plain_alt(modifiers)) {
        return WindowCommand::toggle_fullscreen;
    }
    if (key == SDLK_F12) return WindowCommand::toggle_sound;
    return WindowCommand::none;
}

std::optional<PcKeystroke> keystroke_for_key(SDL_Keycode key, SDL_Scancode place,
                                             uint16_t modifiers) {
    for (const KeyCode& k : kControlKeys) {
        if (k.key == key) return k.keystroke;
    }
    if (!(modifiers & KMOD_NUM)) {
        for (const KeyCode& k : kKeypadCursorKeys) {
            if (k.key == key) return k.keystroke;
        }
    }
    if (!plain_alt(modifiers)) return std::nullopt;
    if (key >= SDLK_a && key <= SDLK_z) return extended(pc::kAltLetter[key - SDLK_a]);
    if (key >= 0x80 && place >= SDL_SCANCODE_A && place <= SDL_SCANCODE_Z) {
        return extended(pc::kAltLetter[place - SDL_SCANCODE_A]);
    }
    return std::nullopt;
}

WindowCommand KeyTranslator::key_down(SDL_Keycode key, SDL_Scancode place, uint16_t modifiers) {
    const WindowCommand command = window_command_for_key(key, modifiers);
    if (command != WindowCommand::none) {
        drop_next_text_ = false;
        return command;
    }
    const std::optional<PcKeystroke> k = keystroke_for_key(key, place, modifiers);
    // A text event belongs to the key press just before it; a new press ends the chance. Of the
    // keys given here only Alt with a letter also brings one.
    drop_next_text_ = k && (modifiers & KMOD_ALT);
    if (k) keyboard_.push(*k);
    return WindowCommand::none;
}

void KeyTranslator::text(const char* utf8) {
    if (drop_next_text_) {
        drop_next_text_ = false;
        return;
    }
    // The game's characters are 32..126; other characters have no PC code here.
    for (const char* p = utf8; *p != '\0'; ++p) {
        const auto c = static_cast<unsigned char>(*p);
        if (c >= 32 && c <= 126) keyboard_.push(plain(c));
    }
}

}  // namespace platform
