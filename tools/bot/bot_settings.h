// SPDX-License-Identifier: GPL-2.0-or-later
// What the caller of kalvor-bot chooses: how many players, how they answer, whether they chat.
#pragma once

#include <cstdint>
#include <string>

namespace bot {

struct BotSettings {
    int count = 1;             // players played from this process
    double wrong_share = 0.0;  // share of deals answered wrong on purpose, 0..1
    std::string prefix = "bot";
    int32_t chat_every = 0;  // mean ticks between a player's chat lines; 0: no chat
    int32_t think_most = 0;  // ticks after a deal by which a player answers; 0: any time
    uint32_t seed = 1;
};

// One second of chat waiting is 18 ticks, as the game counts them.
inline constexpr int32_t kDefaultChatEvery = 30 * 18;

}  // namespace bot
