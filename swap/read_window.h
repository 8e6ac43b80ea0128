// SPDX-License-Identifier: GPL-2.0-or-later
// What one read took from the swap file: everything from a reader's place to the end of the file
// as it was then, up to the bound on a call's reading. A poll that finds many records waiting
// (a full table's answers) opens and reads the file once and takes the records one after another
// from here; on a network file system every opening costs round trips, and one a record made a
// poll of 200 last seconds. The bytes serve only the reader that read them, going on from where
// its last record ended, until it finds nothing more (its poll is over) or another reader reads:
// then the file is looked at again, with every rule for a file cut short or replaced.
#pragma once

#include <cstddef>
#include <cstdint>

#include <sys/stat.h>

#include "swap/scanner.h"

namespace swap_detail {

// What one read may take: a file of records for others, or of holes the file system cannot tell
// of, is read on at the next call, so that no poll has a file's whole length to walk.
inline constexpr int64_t kReadBudget = 4 << 20;

// Lives in memory that the program and its swap-file helper share: the helper fills it, and the
// program takes a poll's next records from it without a call to the helper.
class ReadWindow {
public:
    // Room for kReadBudget bytes and the scanner's slack behind them.
    static constexpr size_t kRoom = static_cast<size_t>(kReadBudget) + SwapScanner::kSlack;
    void attach(unsigned char* room) { bytes_ = room; }

    // Whether the bytes serve this reader at this place.
    bool serves(const void* reader, int64_t place) const {
        return valid_ && reader == reader_ && place == next_;
    }
    // The next record for list from *place on. False when the bytes end first: *place is then
    // where the file is to be read on (their end, or the 0x01 of a record they cut short).
    bool take(const RecipientList* list, int64_t* place, SwapRecord& rec);  // null: every record
    bool take(const RecipientList& list, int64_t* place, SwapRecord& rec) {
        return take(&list, place, rec);
    }
    // Reads the open file (st its status) from place to its end, at most kReadBudget bytes, in
    // one read, for reader. Passes over a hole at place where the last bytes read ended in zeros
    // and the file system tells where data goes on; returns where the bytes begin.
    int64_t fill(const void* reader, int fd, const struct stat& st, int64_t place);
    void forget() { valid_ = false; }

private:
    bool valid_ = false;
    const void* reader_ = nullptr;
    int64_t base_ = 0;  // the file offset of the first byte held
    int64_t next_ = 0;  // where the reader's last record ended
    size_t len_ = 0;
    bool zero_tail_ = false;  // the bytes end in zeros: maybe a hole goes on behind them
    int64_t tail_end_ = -1;
    unsigned char* bytes_ = nullptr;
};

}  // namespace swap_detail
