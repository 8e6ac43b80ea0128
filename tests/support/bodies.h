// SPDX-License-Identifier: GPL-2.0-or-later
// Bodies a test writes as the server would, through the game's own encoders (the server's tests
// hold those to the byte).
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace testsupport {

// A digit field as the swap library writes it.
std::string digits(int32_t value, int16_t width);

// A deal: the four numbers, the player count, the top entries (name, score) and the seconds field
// as sent (seconds left plus 3).
std::string deal_body(std::array<int, 4> numbers, int players,
                      const std::vector<std::pair<std::string, int>>& top, int seconds);

}  // namespace testsupport
