// SPDX-License-Identifier: GPL-2.0-or-later
// The swap file's field rules: a field cut to its width, framing bytes made "_", a recipient
// looked for in a list. Pure functions, shared by the programs and the page in a browser.
#include <cstddef>
#include <cstring>

#include "swap/swap.h"

void Swp_cut(char* a, int16_t w) {
    if (w < 0) return;
    for (int16_t n = 0; n < w; ++n) {
        if (a[n] == 0) return;
    }
    a[w] = 0;
}

void Swp_deleteerror(char* a) {
    for (; *a; ++a) {
        if (*a >= 1 && *a <= 5) *a = '_';
    }
}

int16_t Swp_compname(const char* toname, const char* statname) {
    const char* p = statname;
    for (;;) {
        char piece[11];
        size_t n = 0;
        while (p[n] != 0 && p[n] != ',') {
            if (n < 10) piece[n] = p[n];
            ++n;
        }
        piece[n < 10 ? n : 10] = 0;
        if (std::strcmp(piece, toname) == 0) return 0;
        if (p[n] == 0) return -1;
        p += n + 1;
    }
}
