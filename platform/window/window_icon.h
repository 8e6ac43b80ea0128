// SPDX-License-Identifier: GPL-2.0-or-later
// The player's window icon, compiled in (tools/icon_gen.py makes the table from
// packaging/icon/kalvor-icon.txt at build time): no image file is read at run time.
#pragma once

#include <cstdint>

namespace platform {

constexpr int kWindowIconSize = 32;
// ARGB pixels (SDL_PIXELFORMAT_ARGB8888), row by row; alpha 0 where transparent.
extern const uint32_t kWindowIcon[kWindowIconSize * kWindowIconSize];

}  // namespace platform
