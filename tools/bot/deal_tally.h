// SPDX-License-Identifier: GPL-2.0-or-later
// The counts of one deal as the players saw it, and the line printed for it.
#pragma once

#include <cstdint>
#include <deque>
#include <ostream>
#include <set>

#include "tools/bot/bot_events.h"

namespace bot {

struct DealTally {
    DealKey key = kNoDeal;
    int serial = 0;
    DealNumbers numbers;
    int32_t first_seen = 0;
    std::set<int> in;       // players that answered the roll call
    std::set<int> dropped;  // players told "r", or whose login was refused or unanswered
    int right = 0;
    int wrong = 0;
};

// "deal 3 (1 5 7 13): in 12, right 9, wrong 2, dropped 1"
void print_tally(std::ostream& out, const DealTally& t);

// Collects the events of all players and prints a deal's line once every player has had the
// time to read past it.
class DealBook {
public:
    explicit DealBook(std::ostream& out) : out_(out) {}
    void record(const BotEvent& e, int32_t now);
    // Prints the deals that lie far enough behind the newest one.
    void flush_settled(int32_t now);
    // Prints every deal still open (at the end of the run), or the drops when no deal came.
    void flush_all();

    // Every player polls within this many ticks, so by then all have read up to the new deal.
    static constexpr int32_t kSettle = 20;

private:
    DealTally* find(DealKey key);
    DealTally* newest();

    std::ostream& out_;
    std::deque<DealTally> open_;
    std::set<int> early_dropped_;  // drops before the first deal was seen
    int next_serial_ = 1;
};

}  // namespace bot
