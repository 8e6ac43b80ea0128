// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/bot/bot_room.h"

#include <algorithm>

#include "tools/bot/bot_options.h"

namespace bot {

BotRoom::BotRoom(platform::Clock& clock, BotSettings settings, std::ostream& out)
    : clock_(clock), settings_(std::move(settings)), rng_(settings_.seed), book_(out) {
    const int32_t now = clock_.ticks();
    int index = 0;
    for (std::string& name : player_names(settings_)) {
        const int32_t start = now + std::uniform_int_distribution<int32_t>(0, 17)(rng_);
        players_.emplace_back(index++, std::move(name), start);
    }
}

int32_t BotRoom::run_due(const std::function<bool()>& stop) {
    const int32_t began = clock_.ticks();
    int32_t next = began + 18;
    for (BotPlayer& p : players_) {
        events_.clear();
        next = std::min(next, p.step(clock_, rng_, settings_, events_));
        for (const BotEvent& e : events_) book_.record(e, clock_.ticks());
        // A pass on time asks nothing; one that runs late (a flood, a slow share, many players)
        // asks after every player, so that it never holds a stop for long.
        if (stop && clock_.ticks() != began && stop()) break;
    }
    book_.flush_settled(clock_.ticks());
    // Never ask to be woken in the past: a player whose work ran late is due at the next tick.
    return std::max(next, clock_.ticks() + 1);
}

void BotRoom::finish() { book_.flush_all(); }

}  // namespace bot
