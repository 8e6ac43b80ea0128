// SPDX-License-Identifier: GPL-2.0-or-later
// The game's clock as both programs and the tools count it: ticks of the PC timer (18.2 a
// second), turned into the game's seconds by its own rule of 18 ticks to a second, and every
// timing the programs count in ticks.
#pragma once

#include <cstdint>

namespace ticks {

// The PC timer: its input clock of 1193182 Hz divided by 65536, 18.2065 ticks a real second.
inline constexpr int64_t kTimerCyclesPerSecond = 1193182;
inline constexpr int64_t kTimerCyclesPerTick = 65536;
inline constexpr double kTimerRate = double(kTimerCyclesPerSecond) / double(kTimerCyclesPerTick);

inline constexpr int32_t kPerSecond = 18;    // the game's second; the timer runs at 18.2 a second
inline constexpr int32_t kPoll = 10;         // between two polls of the swap file
inline constexpr int32_t kAnswering = 1080;  // a deal's answering time on the server
inline constexpr int32_t kLoginWait = 72;    // a login without a verdict this long gives up
inline constexpr int32_t kFinishing = 90;    // with fewer left the player's answer line closes
inline constexpr int32_t kTalkBlock = 50;    // after a chat line, the next waits this long

// The server's console draws its time display on the ticks that are multiples of this.
inline constexpr int32_t kTimeDisplay = 10;
// The player's time bar and phase are redrawn this often.
inline constexpr int32_t kTimeBar = kPerSecond;
// The name field's cursor is shown for this long, then hidden for as long.
inline constexpr int32_t kCursorBlink = 2;

// The server's pause between a deal's end and the next deal, in real seconds (a sleep), and the
// ticks the timer counts in it, rounded up: the next deal comes no later than this after the end.
inline constexpr int32_t kDealPauseSeconds = 3;
inline constexpr int32_t kDealPause = static_cast<int32_t>(
    (kDealPauseSeconds * kTimerCyclesPerSecond + kTimerCyclesPerTick - 1) / kTimerCyclesPerTick);
static_assert(kDealPause == 55);
// Deal records the player reads less than this after the one last announced with a tune are one
// burst with it (a forged flood, or a backlog read at once); half the pause leaves room for a
// file system that shows one deal late.
inline constexpr int32_t kDealBurst = kDealPause / 2;
// A deal lasts at most its answering time and the pause after it: with no deal for two of them,
// the server has most likely stopped.
inline constexpr int32_t kSilence = 2 * (kAnswering + kDealPause);

// Whole seconds of a tick difference, truncated toward zero (negatives too).
constexpr int32_t seconds(int32_t tick_difference) { return tick_difference / kPerSecond; }
// The ticks of whole seconds, in 64 bits: the seconds come from records anybody can write.
constexpr int64_t of_seconds(int32_t seconds) { return int64_t{kPerSecond} * seconds; }

}  // namespace ticks
