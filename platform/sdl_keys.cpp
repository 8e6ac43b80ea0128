#include "platform/sdl_keys.h"

namespace platform {
namespace {

struct KeyCode {
    SDL_Keycode key;
    PcKeystroke keystroke;
};

constexpr PcKeystroke plain(uint8_t c) { return {c, false}; }
constexpr PcKeystroke extended(uint8_t scan) { return {scan, true}; }

// Keys that give the same keystroke whatever the modifiers and the Num Lock.
constexpr KeyCode kControlKeys[] = {
    {SDLK_RETURN, plain(13)},   {SDLK_KP_ENTER, plain(13)}, {SDLK_BACKSPACE, plain(8)},
    {SDLK_ESCAPE, plain(27)},   {SDLK_TAB, plain(9)},
    {SDLK_UP, extended(72)},    {SDLK_DOWN, extended(80)},   {SDLK_LEFT, extended(75)},
    {SDLK_RIGHT, extended(77)}, {SDLK_HOME, extended(71)},   {SDLK_END, extended(79)},
    {SDLK_PAGEUP, extended(73)}, {SDLK_PAGEDOWN, extended(81)}, {SDLK_INSERT, extended(82)},
    {SDLK_DELETE, extended(83)},
    {SDLK_F1, extended(59)}, {SDLK_F2, extended(60)}, {SDLK_F3, extended(61)},
    {SDLK_F4, extended(62)}, {SDLK_F5, extended(63)}, {SDLK_F6, extended(64)},
    {SDLK_F7, extended(65)}, {SDLK_F8, extended(66)}, {SDLK_F9, extended(67)},
    {SDLK_F10, extended(68)},
};

// The keypad without Num Lock is the cursor block (with Num Lock its digits come as text).
constexpr KeyCode kKeypadCursorKeys[] = {
    {SDLK_KP_8, extended(72)}, {SDLK_KP_2, extended(80)}, {SDLK_KP_4, extended(75)},
    {SDLK_KP_6, extended(77)}, {SDLK_KP_7, extended(71)}, {SDLK_KP_1, extended(79)},
    {SDLK_KP_9, extended(73)}, {SDLK_KP_3, extended(81)}, {SDLK_KP_0, extended(82)},
    {SDLK_KP_PERIOD, extended(83)},
};

// Alt with a letter: the scan code of the letter's key on the PC keyboard.
constexpr uint8_t kLetterScanCodes[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a..m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n..z
};

}  // namespace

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
    // AltGr (Mode, or Ctrl+Alt on some systems) types characters; only a plain Alt is Alt.
    const bool alt = (modifiers & KMOD_ALT) && !(modifiers & (KMOD_CTRL | KMOD_MODE));
    if (!alt) return std::nullopt;
    if (key >= SDLK_a && key <= SDLK_z) return extended(kLetterScanCodes[key - SDLK_a]);
    if (key >= 0x80 && place >= SDL_SCANCODE_A && place <= SDL_SCANCODE_Z) {
        return extended(kLetterScanCodes[place - SDL_SCANCODE_A]);
    }
    return std::nullopt;
}

void PcKeyboard::push(PcKeystroke keystroke) {
    if (count_ == kCapacity) return;
    ring_[(first_ + count_) % kCapacity] = keystroke;
    ++count_;
}

int PcKeyboard::read() {
    if (scan_waiting_) {
        scan_waiting_ = false;
        return scan_;
    }
    if (count_ == 0) return -1;
    const PcKeystroke k = ring_[first_];
    first_ = (first_ + 1) % kCapacity;
    --count_;
    if (!k.extended) return k.code;
    scan_waiting_ = true;
    scan_ = k.code;
    return 0;
}

void KeyTranslator::key_down(SDL_Keycode key, SDL_Scancode place, uint16_t modifiers) {
    const std::optional<PcKeystroke> k = keystroke_for_key(key, place, modifiers);
    // A text event belongs to the key press just before it; a new press ends the chance. Of the
    // keys given here only Alt with a letter also brings one.
    drop_next_text_ = k && (modifiers & KMOD_ALT);
    if (k) keyboard_.push(*k);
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
