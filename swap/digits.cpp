// SPDX-License-Identifier: GPL-2.0-or-later
// Digit fields: w decimal digits with leading zeros. Negative values travel in ten's complement,
// the upper half of a field's digits standing for them, as two's complement does in binary.
#include "swap/swap.h"

#include <cstdint>

namespace {

// Widths up to 9 keep 10^w in 32 bits; the game uses 2, 3 and 5.
bool width_ok(int16_t wei) { return wei >= 1 && wei <= 9; }

int64_t power10(int16_t wei) {
    int64_t p = 1;
    for (int16_t k = 0; k < wei; ++k) p *= 10;
    return p;
}

}  // namespace

void addnumber(char* temp, int16_t* templ, int32_t number, int16_t wei) {
    if (!width_ok(wei)) return;
    const int64_t full = power10(wei);
    int64_t v = number;
    if (v < -full / 2) v = -full / 2;
    if (v > full / 2 - 1) v = full / 2 - 1;
    if (v < 0) v += full;
    for (int64_t weight = full / 10; weight >= 1; weight /= 10) {
        temp[(*templ)++] = static_cast<char>('0' + v / weight);
        v %= weight;
    }
}

int32_t turnnumber(const char* temp, int16_t* templ, int16_t wei) {
    if (!width_ok(wei)) return 0;
    int64_t v = 0;
    int16_t read = 0;
    // Bodies come from anybody: a body that ends inside the field ends the field there.
    while (read < wei && temp[*templ] != 0) {
        v = v * 10 + (static_cast<unsigned char>(temp[*templ]) - '0');
        ++*templ;
        ++read;
    }
    // Fewer digits than the width always give less than half the range, so no complement then.
    const int64_t full = power10(wei);
    if (v >= full / 2) v -= full;
    if (v > INT32_MAX) v = INT32_MAX;
    if (v < INT32_MIN) v = INT32_MIN;
    return static_cast<int32_t>(v);
}
