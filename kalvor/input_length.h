// SPDX-License-Identifier: GPL-2.0-or-later
// The player's answer and talk lines' length: what the player's program sends at most behind a
// body's letter, and so what the browsers' gateway lets through.
#pragma once

#include <cstdint>

namespace kalvor_client {

inline constexpr int16_t kInputLength = 48;

}  // namespace kalvor_client
