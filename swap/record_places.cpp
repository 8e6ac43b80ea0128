// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/record_places.h"

namespace swap_detail {

void RecordPlaces::note(uint64_t ticket, int64_t end) {
    if (ticket == 0) return;
    places_[ticket % kKept] = {ticket, end};
    if (ticket > latest_) latest_ = ticket;
}

int16_t RecordPlaces::find(uint64_t ticket, int64_t* end) const {
    const Place& p = places_[ticket % kKept];
    if (ticket != 0 && p.ticket == ticket) {
        if (p.end < 0) return -1;
        *end = p.end;
        return 1;
    }
    // Records are written in their order: one behind a later record noted will not be (a record
    // lost while older ones wait is the one exception, and is then told as not known).
    return ticket > latest_ ? 0 : -1;
}

}  // namespace swap_detail
