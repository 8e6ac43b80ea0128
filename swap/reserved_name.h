// SPDX-License-Identifier: GPL-2.0-or-later
// The names no player may take: "SERVER", "ALL" and "$$$$$$$" in any case, and any name that
// only looks like one of them once its spaces are taken out (" ALL", "SERVER ", "S ERVER"), for
// a chat line or a top-three entry from such a name reads as the server's or everybody's.
#pragma once

#include <string_view>

#include "swap/messages.h"

namespace messages {

inline bool looks_reserved(std::string_view name) {
    char bare[16];
    size_t n = 0;
    for (const char c : name) {
        if (c == ' ') continue;
        if (n == sizeof bare) return false;  // longer than any reserved name
        bare[n++] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    }
    const std::string_view b(bare, n);
    return b == kServer || b == kAll || b == kStartingServer;
}

}  // namespace messages
