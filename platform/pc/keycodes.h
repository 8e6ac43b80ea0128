// SPDX-License-Identifier: GPL-2.0-or-later
// The PC keyboard as a DOS program reads it, named: the byte of a plain key, and for an extended
// key a 0 and then its scan code. The terminal and the window turn their keys into these.
#pragma once

#include <cstdint>

namespace pc {

// Plain keys.
inline constexpr int kBackspace = 8;
inline constexpr int kTab = 9;
inline constexpr int kEnter = 13;
inline constexpr int kEsc = 27;

// Scan codes of the extended keys, read after a 0.
inline constexpr int kShiftTab = 15;
inline constexpr int kAltX = 45;
inline constexpr int kF1 = 59;  // F1..F10 are 59..68
inline constexpr int kHome = 71;
inline constexpr int kUp = 72;
inline constexpr int kPageUp = 73;
inline constexpr int kLeft = 75;
inline constexpr int kKeypadCentre = 76;
inline constexpr int kRight = 77;
inline constexpr int kEnd = 79;
inline constexpr int kDown = 80;
inline constexpr int kPageDown = 81;
inline constexpr int kInsert = 82;
inline constexpr int kDelete = 83;
inline constexpr int kShiftF1 = 84;  // Shift+F1..F10 are 84..93
inline constexpr int kAlt1 = 120;    // Alt+1..9 are 120..128
inline constexpr int kAlt0 = 129;
inline constexpr int kF11 = 133;
inline constexpr int kF12 = 134;

// Alt with a letter: the scan code of the letter's key, a..z.
inline constexpr uint8_t kAltLetter[26] = {
    30, 48, 46, 32, 18, 33, 34, 35, 23, 36, 37, 38, 50,  // a..m
    49, 24, 25, 16, 19, 31, 20, 22, 47, 17, 45, 21, 44,  // n..z
};

// The PC's keyboard buffer holds this many keystrokes; more are dropped.
inline constexpr int kKeyboardBuffer = 15;

}  // namespace pc
