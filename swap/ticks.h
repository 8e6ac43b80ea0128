// SPDX-License-Identifier: GPL-2.0-or-later
// The game's clock as both programs count it: ticks of the PC timer (18.2 a second), turned into
// the game's seconds by its own rule of 18 ticks to a second, and the timings the programs share.
#pragma once

#include <cstdint>

namespace ticks {

inline constexpr int32_t kPerSecond = 18;   // the game's second; the timer runs at 18.2 a second
inline constexpr int32_t kPoll = 10;        // between two polls of the swap file
inline constexpr int32_t kAnswering = 1080; // a deal's answering time on the server
inline constexpr int32_t kLoginWait = 72;   // a login without a verdict this long gives up
inline constexpr int32_t kFinishing = 90;   // with fewer left the player's answer line closes
inline constexpr int32_t kTalkBlock = 50;   // after a chat line, the next waits this long

// Whole seconds of a tick difference, truncated toward zero (negatives too).
constexpr int32_t seconds(int32_t tick_difference) { return tick_difference / kPerSecond; }
// The ticks of whole seconds, in 64 bits: the seconds come from records anybody can write.
constexpr int64_t of_seconds(int32_t seconds) { return int64_t{kPerSecond} * seconds; }

}  // namespace ticks
