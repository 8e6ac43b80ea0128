// SPDX-License-Identifier: GPL-2.0-or-later
// Terminal input turned into the key codes a PC program reads: a byte per key, extended keys as
// 0 and then the PC scan code (Alt+X is 0, 45). Knows nothing of the terminal itself: the machine
// feeds it what ncurses read, and tells it when the short wait after an Esc passed in silence.
#pragma once

#include <cstdint>
#include <deque>

namespace platform {

class PcKeyDecoder {
public:
    // `meta_bit`: the terminal marks Alt by setting the top bit of the character (only where the
    // terminal does not speak UTF-8; there such codes are letters like 'ø').
    explicit PcKeyDecoder(bool meta_bit = false) : meta_bit_(meta_bit) {}

    void character(char32_t c);   // a character as ncurses' get_wch gave it
    void function_key(int code);  // a KEY_* code as get_wch gave it
    // Nothing came for a short while: a lone Esc was the Esc key itself, and a sequence cut
    // short is dropped.
    void quiet();

    // Inside an Esc sequence: the decoder waits for what follows, or for quiet().
    bool waiting() const { return state_ != State::plain; }

    bool empty() const { return codes_.empty(); }
    int pop();  // the next PC code; only when !empty()

private:
    enum class State { plain, escape, csi, ss3 };
    void extended(int scan_code);
    void plain(char32_t c);

    bool meta_bit_;
    State state_ = State::plain;
    std::deque<int> codes_;
};

}  // namespace platform
