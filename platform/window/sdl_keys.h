// SPDX-License-Identifier: GPL-2.0-or-later
// The PC's keyboard as SDL2 feeds it: key and text events turned into the keystrokes the PC's
// keyboard buffer held, and that buffer with its 15-keystroke bound.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <cstdint>
#include <optional>

#include "platform/pc/keyboard.h"

namespace platform {

// The keystroke of a key press that no text event brings: Enter, Backspace, Esc, Tab, the
// extended keys and Alt with a letter. Keys that type a character give nothing here, because
// their characters come from text events (so that the layout and Shift decide them). The
// letter of Alt+letter is the layout's; on a layout without Latin letters, the key's place.
std::optional<PcKeystroke> keystroke_for_key(SDL_Keycode key, SDL_Scancode place,
                                             uint16_t modifiers);

// What the window does itself with a key; the game never sees these keys. F11 and Alt+Enter
// switch full screen on and off, F12 the sound. F1 to F10 are the game's (PC codes).
enum class WindowCommand { none, toggle_fullscreen, toggle_sound };
WindowCommand window_command_for_key(SDL_Keycode key, uint16_t modifiers);

// Feeds SDL's key and text events into a PcKeyboard, one keystroke a key. Alt with a letter
// also brings a text event with that letter, which is dropped.
class KeyTranslator {
public:
    explicit KeyTranslator(PcKeyboard& keyboard) : keyboard_(keyboard) {}

    // A window's key gives no keystroke: its command is returned for the window to carry out.
    WindowCommand key_down(SDL_Keycode key, SDL_Scancode place, uint16_t modifiers);
    void text(const char* utf8);

private:
    PcKeyboard& keyboard_;
    bool drop_next_text_ = false;
};

}  // namespace platform
