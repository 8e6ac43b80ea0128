// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/bot/deal_tally.h"

namespace bot {

// Collects the events of all players into one tally per deal and prints each tally as a line.
// DealBook holds the unprinted tallies in the order the deals were first seen: record() opens and
// updates them, flush_settled() prints older ones during the run, and flush_all() prints what is
// left.
void print_tally(std::ostream& out, const DealTally& t) {
    out << "deal " << t.serial << " (" << t.numbers.num[0] << ' ' << t.numbers.num[1] << ' '
        << t.numbers.num[2] << ' ' << t.numbers.num[3] << "): in " << t.in.size() << ", right "
        << t.right << ", wrong " << t.wrong << ", dropped " << t.dropped.size() << std::endl;
}

DealTally* DealBook::find(DealKey key) {
    if (key == kNoDeal) return nullptr;
    for (auto& t : open_)
        if (t.key == key) return &t;
    return nullptr;
}

DealTally* DealBook::newest() { return open_.empty() ? nullptr : &open_.back(); }

void DealBook::record(const BotEvent& e, int32_t now) {
    if (e.kind == BotEvent::kDealSeen) {
        // Players report the same deal under the same key; only the first report opens a tally.
        if (find(e.deal)) return;
        DealTally t;
        t.key = e.deal;
        t.serial = next_serial_++;
        t.numbers = e.numbers;
        t.first_seen = now;
        // Drops from before the first deal are counted with it; the swap also empties the early
        // set.
        if (open_.empty()) t.dropped.swap(early_dropped_);
        open_.push_back(std::move(t));
        return;
    }
    // An event without a deal of its own (or of a deal already printed) goes to the newest one.
    DealTally* t = find(e.deal);
    // Still null when no deal is open; then only a drop is kept.
    if (!t) t = newest();
    switch (e.kind) {
        case BotEvent::kRollCall:
            if (t) t->in.insert(e.player);
            break;
        case BotEvent::kRight:
            if (t) ++t->right;
            break;
        case BotEvent::kWrong:
            if (t) ++t->wrong;
            break;
        case BotEvent::kDropped:
            if (t)
                t->dropped.insert(e.player);
            else
                early_dropped_.insert(e.player);
            break;
        case BotEvent::kDealSeen:
            break;
    }
}

void DealBook::flush_settled(int32_t now) {
    // The front deal waits until its successor is kSettle ticks old, leaving time for late
    // verdicts. The newest deal is never printed here.
    while (open_.size() >= 2 && now - open_[1].first_seen >= kSettle) {
        print_tally(out_, open_.front());
        open_.pop_front();
    }
}

void DealBook::flush_all() {
    if (open_.empty() && !early_dropped_.empty())
        out_ << "no deal seen: dropped " << early_dropped_.size() << std::endl;
    for (const auto& t : open_) print_tally(out_, t);
    open_.clear();
}

}  // namespace bot
