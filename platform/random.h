// SPDX-License-Identifier: GPL-2.0-or-later
// The game's random generator: integers 0..32767, as the PC's C library gave them.
#pragma once

#include <cstdint>

namespace platform {

class Random {
public:
    void seed(uint32_t s) { state_ = s; }
    // A linear congruential step; the upper bits carry the result, as in the classic rand().
    int16_t next() {
        state_ = state_ * 1103515245u + 12345u;
        return static_cast<int16_t>((state_ >> 16) & 0x7FFF);
    }

private:
    uint32_t state_ = 1;
};

}  // namespace platform
