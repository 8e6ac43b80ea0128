// SPDX-License-Identifier: GPL-2.0-or-later
// The PC character set's 8x8 glyphs, compiled in (generated at build time from the console font).
#pragma once

#include <array>
#include <cstdint>

namespace platform {

// kPcFont[code][row]: one byte a row from the top, the leftmost pixel in the high bit.
extern const std::array<std::array<uint8_t, 8>, 256> kPcFont;

}  // namespace platform
