// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/unwoken_polls.h"

#include "swap/change_watch.h"

int32_t UnwokenPolls::wake_for(int32_t due, int32_t now, bool may) {
    // A poll already due (the pass ran into it) runs late as ever, on the next pass.
    unwoken_ = may && due > now && Swp_unchanged();
    if (!unwoken_) return due;
    return static_cast<int32_t>(int64_t{due} + int64_t{period_} * kMostUnwoken);
}

void UnwokenPolls::catch_up(int32_t now, int32_t& due) {
    if (!unwoken_) return;
    unwoken_ = false;
    // Woken on time, at most kMostUnwoken of them lie before `now`; woken late, the next runs
    // late, as it would have.
    for (int passed = 0; passed < kMostUnwoken && due < now; ++passed) due += period_;
}

bool UnwokenPolls::may_pass(bool may) { return may && Swp_unchanged(); }
