// SPDX-License-Identifier: GPL-2.0-or-later
// The drawing every client screen shares: colour, headings, windows with shadow and frame, text
// windows.
#include <cstring>

#include "kalvor/client.h"

namespace kalvor_client {

namespace {
constexpr size_t kMaxTextLine = 254;  // a text window's line holds at most this many bytes
}  // namespace

void Client::text(int x, int y, std::string_view bytes, int scale) {
    machine_.frame().text(x, y, bytes, scale);
}

void Client::color(int16_t c) {
    auto& f = machine_.frame();
    f.set_colour(static_cast<uint8_t>(c & 15));
    f.set_fill(static_cast<uint8_t>(c & 15));
}

void Client::p_title(const char* str, int16_t bc, int16_t fc, int16_t left, int16_t top,
                     int16_t right) {
    auto& f = machine_.frame();
    const int l = static_cast<int>(std::strlen(str));
    const int mid = (left + right) / 2;
    color(pc::kLightGrey);
    f.line(left, top, right, top);
    color(pc::kBlack);
    f.line(left, top + 1, right, top + 1);
    color(bc);
    f.bar(mid - 4 * (l + 1), top - 5, mid + 4 * (l + 1), top + 6);
    color(fc);
    text(mid - 4 * l, top - 3, str);
}

void Client::drawwindow(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t c) {
    auto& f = machine_.frame();
    color(pc::kBlack);
    f.bar(left + 10, top + 10, right + 10, bottom + 10);
    color(c);
    f.bar(left, top, right, bottom);
    color(pc::kWhite);
    f.rectangle(left, top, right, bottom - 2);  // the frame stops 2 pixels above the bar's edge
}

void Client::textwindow(std::string_view text_, int16_t fc, int16_t left, int16_t top,
                        int16_t right, int16_t bottom, int16_t c) {
    drawwindow(left, top, right, bottom, c);
    color(fc);
    int k = 0;
    while (!text_.empty()) {
        const size_t end = text_.find('\n');
        std::string_view piece = text_.substr(0, end);
        text(left + 5, top + 10 + 10 * k, piece.substr(0, kMaxTextLine));
        ++k;
        if (end == std::string_view::npos) break;
        text_.remove_prefix(end + 1);  // a break at the very end starts no further line
    }
}

void Client::textwindowlines(const std::string_view* lines, int count, int16_t fc, int16_t left,
                             int16_t top, int16_t right, int16_t bottom, int16_t c) {
    drawwindow(left, top, right, bottom, c);
    color(fc);
    for (int k = 0; k < count; ++k) {
        text(left + 5, top + 10 + 10 * k, lines[k].substr(0, kMaxTextLine));
    }
}

}  // namespace kalvor_client
