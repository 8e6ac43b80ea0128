// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_keys.h"

#include "platform/pc/keycodes.h"
#include "platform/terminal/ncurses_wide.h"
#include "platform/terminal/terminal_charset.h"

namespace platform {

namespace {

using pc::kEsc;

// The scan code of Alt with `c`, or -1 when the PC has none the game could want.
int alt_scan_code(char32_t c) {
    if (c >= 'a' && c <= 'z') return pc::kAltLetter[c - 'a'];
    if (c >= 'A' && c <= 'Z') return pc::kAltLetter[c - 'A'];
    if (c >= '1' && c <= '9') return pc::kAlt1 + static_cast<int>(c - '1');
    if (c == '0') return pc::kAlt0;
    return -1;
}

// The scan code of an ncurses key, or -1 for keys the PC keyboard has no code for.
int scan_code(int key) {
    switch (key) {
        case KEY_UP:
            return pc::kUp;
        case KEY_DOWN:
            return pc::kDown;
        case KEY_LEFT:
            return pc::kLeft;
        case KEY_RIGHT:
            return pc::kRight;
        case KEY_HOME:
            return pc::kHome;
        case KEY_END:
            return pc::kEnd;
        case KEY_PPAGE:
            return pc::kPageUp;
        case KEY_NPAGE:
            return pc::kPageDown;
        case KEY_IC:
            return pc::kInsert;
        case KEY_DC:
            return pc::kDelete;
        case KEY_B2:
            return pc::kKeypadCentre;
        case KEY_BTAB:
            return pc::kShiftTab;
        case KEY_F(11):
            return pc::kF11;
        case KEY_F(12):
            return pc::kF12;
        default:
            break;
    }
    if (key >= KEY_F(1) && key <= KEY_F(10)) return pc::kF1 + (key - KEY_F(1));
    // Terminals send Shift+F1..F10 as F13..F22.
    if (key >= KEY_F(13) && key <= KEY_F(22)) return pc::kShiftF1 + (key - KEY_F(13));
    return -1;
}

}  // namespace

int PcKeyDecoder::pop() {
    const int code = codes_.front();
    codes_.pop_front();
    return code;
}

void PcKeyDecoder::extended(int scan) {
    codes_.push_back(0);
    codes_.push_back(scan);
}

void PcKeyDecoder::quiet() {
    if (state_ == State::escape) codes_.push_back(kEsc);
    state_ = State::plain;  // a sequence cut short is dropped
}

void PcKeyDecoder::function_key(int code) {
    // A key ncurses recognised ends whatever sequence was under way; an Esc just before it was
    // its Alt prefix, which the game has no use for.
    state_ = State::plain;
    switch (code) {
        case KEY_BACKSPACE:
            codes_.push_back(8);
            return;
        case KEY_ENTER:
            codes_.push_back(13);
            return;
        default:
            break;
    }
    const int scan = scan_code(code);
    if (scan != -1) extended(scan);
}

void PcKeyDecoder::character(char32_t c) {
    switch (state_) {
        case State::plain:
            plain(c);
            return;
        case State::escape:
            state_ = State::plain;
            if (c == '[') {
                state_ = State::csi;
            } else if (c == 'O') {
                state_ = State::ss3;
            } else if (c == kEsc) {
                state_ = State::escape;  // Alt+Esc, or the prefix of Alt+arrow: wait again
            } else if (const int scan = alt_scan_code(c); scan != -1) {
                extended(scan);
            }
            return;
        case State::csi:
            // Parameters and intermediates run up to the final byte 0x40..0x7E.
            if (c >= 0x40 && c <= 0x7E) {
                state_ = State::plain;
            } else if (c < 0x20 || c > 0x7E) {
                state_ = State::plain;  // not a sequence after all: take the character as typed
                plain(c);
            }
            return;
        case State::ss3:
            state_ = State::plain;
            return;
    }
}

void PcKeyDecoder::plain(char32_t c) {
    if (c == kEsc) {
        state_ = State::escape;
    } else if (c == 0) {
        extended(3);  // Ctrl+@
    } else if (c == 0x7F) {
        codes_.push_back(8);  // the Backspace key of most terminals
    } else if (c < 0x80) {
        codes_.push_back(static_cast<int>(c));
    } else if (meta_bit_ && c < 0x100) {
        if (const int scan = alt_scan_code(c & 0x7F); scan != -1) extended(scan);
    } else if (const int byte = pc_byte_of(c); byte >= 0x80) {
        codes_.push_back(byte);
    }
}

}  // namespace platform
