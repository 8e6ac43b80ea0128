// SPDX-License-Identifier: GPL-2.0-or-later
// What a player tells the room after a step, for the line printed per deal.
#pragma once

#include <cstdint>

#include "tools/bot/answer_maker.h"

namespace bot {

// A deal is known by the file offset just behind its broadcast: every player that reads the
// same broadcast sees the same offset.
using DealKey = int64_t;
inline constexpr DealKey kNoDeal = -1;

struct BotEvent {
    enum Kind { kDealSeen, kRollCall, kRight, kWrong, kDropped };
    Kind kind;
    int player;
    DealKey deal;         // kNoDeal when the player knows no deal yet
    DealNumbers numbers;  // kDealSeen only
};

}  // namespace bot
