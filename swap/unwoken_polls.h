// SPDX-License-Identifier: GPL-2.0-or-later
// A program's polls of the swap file come every `period` ticks after the last. One that would
// find nothing new (swap/change_watch.h) is not woken for: it passes as if it had run on its
// tick and found nothing, and the next is due a period after that tick, so the polls that do
// run come on the very ticks they came on before. One sleep lets at most kMostUnwoken of them
// pass; the next wakes the program all the same, for a look at the file's length and times.
#pragma once

#include <cstdint>

class UnwokenPolls {
public:
    static constexpr int kMostUnwoken = 9;

    explicit UnwokenPolls(int32_t period) : period_(period) {}

    // The tick a sleep that begins on tick `now` must end on for the poll due on `due`: `due`
    // itself, unless `may` (nothing else waits for the poll) and the poll would find nothing new.
    int32_t wake_for(int32_t due, int32_t now, bool may);
    // First thing on waking on tick `now`: the polls due before it that the sleep let pass
    // move `due` on, each a period.
    void catch_up(int32_t now, int32_t& due);
    // The poll due now would find nothing new (and `may`): it passes without reading.
    static bool may_pass(bool may);
    // A loop that polled in other ways meanwhile (the server's pause) starts afresh.
    void forget() { unwoken_ = false; }

private:
    int32_t period_;
    bool unwoken_ = false;  // the last sleep let the polls pass
};
