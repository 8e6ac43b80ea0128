// The PC's keyboard as SDL2 feeds it: key and text events turned into the keystrokes the PC's
// keyboard buffer held, and that buffer with its 15-keystroke bound.
#pragma once

#include <SDL_keycode.h>
#include <SDL_scancode.h>

#include <array>
#include <cstdint>
#include <optional>

namespace platform {

// One keystroke as the PC's buffer holds it: a character, or an extended key, which a program
// reads as two bytes (0, then the scan code) but which fills one place in the buffer.
struct PcKeystroke {
    uint8_t code = 0;  // the character, or the scan code of an extended key
    bool extended = false;
    bool operator==(const PcKeystroke&) const = default;
};

// The keystroke of a key press that no text event brings: Enter, Backspace, Esc, Tab, the
// extended keys and Alt with a letter. Keys that type a character give nothing here, because
// their characters come from text events (so that the layout and Shift decide them). The
// letter of Alt+letter is the layout's; on a layout without Latin letters, the key's place.
std::optional<PcKeystroke> keystroke_for_key(SDL_Keycode key, SDL_Scancode place,
                                             uint16_t modifiers);

// The PC's keyboard buffer: 15 waiting keystrokes, more are dropped. When the 0 of an extended
// key has been read, its scan code waits outside the buffer until the next read, as the PC's C
// library kept it; so a program that reads one byte of an Up leaves "H" (72) waiting.
class PcKeyboard {
public:
    static constexpr int kCapacity = 15;

    void push(PcKeystroke keystroke);  // dropped when the buffer is full
    bool waiting() const { return scan_waiting_ || count_ > 0; }
    int read();  // the next byte, 0..255; -1 when nothing waits

private:
    std::array<PcKeystroke, kCapacity> ring_{};
    int first_ = 0;
    int count_ = 0;
    bool scan_waiting_ = false;
    uint8_t scan_ = 0;
};

// Feeds SDL's key and text events into a PcKeyboard, one keystroke a key. Alt with a letter
// also brings a text event with that letter, which is dropped.
class KeyTranslator {
public:
    explicit KeyTranslator(PcKeyboard& keyboard) : keyboard_(keyboard) {}

    void key_down(SDL_Keycode key, SDL_Scancode place, uint16_t modifiers);
    void text(const char* utf8);

private:
    PcKeyboard& keyboard_;
    bool drop_next_text_ = false;
};

}  // namespace platform
