// SPDX-License-Identifier: GPL-2.0-or-later
// A room of players without a window, all run from one loop on one clock.
#pragma once

#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <vector>

#include "platform/pc/clock.h"
#include "tools/bot/bot_player.h"
#include "tools/bot/bot_settings.h"
#include "tools/bot/deal_tally.h"

namespace bot {

class BotRoom {
public:
    // Deal lines go to `out`. The players' first logins are spread over the first second, so
    // that their polls do not all fall on the same tick.
    BotRoom(platform::Clock& clock, BotSettings settings, std::ostream& out);

    // Lets every player do what is due now; returns the tick at which something is next due.
    // Once the pass has run past the tick it began in, `stop` is asked after every player and a
    // true answer ends the pass there: a room that runs behind still stops at once.
    int32_t run_due(const std::function<bool()>& stop = {});
    // Prints the lines of the deals not yet printed.
    void finish();

    const std::vector<BotPlayer>& players() const { return players_; }

private:
    platform::Clock& clock_;
    BotSettings settings_;
    std::mt19937 rng_;
    std::vector<BotPlayer> players_;
    std::vector<BotEvent> events_;
    DealBook book_;
};

}  // namespace bot
