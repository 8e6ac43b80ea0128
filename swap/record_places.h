// SPDX-License-Identifier: GPL-2.0-or-later
// Where the records a program queued went in the file, by the ticket each got when it was
// queued (Swp_ticket): kept in the memory the program shares with its helper, which notes each
// record once it is written or lost. Zeroed memory is an empty table.
#pragma once

#include <cstddef>
#include <cstdint>

namespace swap_detail {

class RecordPlaces {
public:
    // Records whose places are kept; an older one's is forgotten.
    static constexpr size_t kKept = 2048;

    // The record of `ticket` is written, the file ending at `end` just after it; -1: lost.
    void note(uint64_t ticket, int64_t end);
    // 1 with *end for a record written; 0 while it is not yet; -1 when it was lost, or when its
    // place is not known here (forgotten, or from before a fresh helper).
    int16_t find(uint64_t ticket, int64_t* end) const;

private:
    struct Place {
        uint64_t ticket;
        int64_t end;
    };
    Place places_[kKept];
    uint64_t latest_;  // the highest ticket noted
};

}  // namespace swap_detail
