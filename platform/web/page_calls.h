// SPDX-License-Identifier: GPL-2.0-or-later
// The page's side of the player's program (page/library_kalvor.js, over page/page.js): what the
// game's web machine and its swap file ask of the browser.
#pragma once

#include <cstdint>

extern "C" {
// Draws rows first..last of the 640x480 frame of palette indices into the canvas.
void kalvor_page_present(const uint8_t* pixels, int first, int last);
// The 16 colours as 0xRRGGBB, once at the start.
void kalvor_page_palette(const uint32_t* rgb);
// Sleeps (ASYNCIFY) for ms milliseconds, or until a key, a record or the socket's end wakes
// the page; for ever (until one of them) when ms is negative.
void kalvor_page_wait(int ms);
// A square wave at hertz (0: silence), unless the page's sound is off.
void kalvor_page_sound(int hertz);
// Sends one whole record over the socket; 0 when the socket is gone.
int kalvor_page_send(const uint8_t* record, int length);
// 1 while the socket to the gateway is open.
int kalvor_page_linked();
// Why the socket ended, as the gateway said or the page saw it, into out (size bytes).
void kalvor_page_link_reason(char* out, int size);
// The address of the socket, for the game's words, into out (size bytes).
void kalvor_page_link_address(char* out, int size);
// The program has ended (exit code, and the swap file's reason or "").
void kalvor_page_ended(int code, const char* reason);
}
