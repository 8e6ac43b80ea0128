// SPDX-License-Identifier: GPL-2.0-or-later
// What one read took from the swap file: everything from a reader's place to the end of the file
// as it was then, up to the bound on a call's reading. A poll that finds many records waiting
// (a full table's answers) opens and reads the file once and takes the records one after another
// from here; on a network file system every opening costs round trips, and one a record made a
// poll of 200 last seconds. The bytes serve the reader that read them, going on from where its
// last record ended, until it finds nothing more or another reader reads: then the file is looked
// at again, with every rule for a file cut short or replaced. A reader that has used up bytes
// read to the file's end a moment ago has had its poll: what came since is mostly its own
// replies, read at its next poll. A program of many players (the bot) may let the bytes serve
// every reader for a while (share_reads).
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include <sys/stat.h>

#include "swap/ride_out.h"
#include "swap/scanner.h"

namespace swap_detail {

// Bytes read to the end of the file serve its reader's poll for this long: the calls of one poll
// follow one another at once, and the next poll comes 10 ticks (half a second) later.
inline constexpr int64_t kOnePollNs = 150'000'000;

// For a program that reads for many players: bytes read to the end of the file serve every
// reader whose place lies in them for `ns` nanoseconds (0, the default: only the reader that read
// them), so that the file is read about once in that time however many players poll it. Set
// before the first call on the swap file: the swap file's helper takes it when it starts.
void share_reads(int64_t ns);
bool reads_shared();
// A program takes the file's length to read from (GetEnd): no window read before is part of a
// poll of its.
void reading_starts_afresh();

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
    bool serves(const void* reader, int64_t place) const;
    // After take found nothing more: the bytes went to the file's end a moment ago and gave the
    // reader records, so its poll is over without another read. True once for the reader that read
    // them (its next call reads the file); for every reader while they are shared.
    bool poll_over(const void* reader, int64_t place);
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
    // For a descriptor kept open, whose length as last seen may be old: one read from the byte
    // before place (which proves that the file still reaches place) to the end, at most
    // kReadBudget bytes. Returns the bytes read from place on; -1 when the file no longer reaches
    // place (cut, emptied, replaced by a shorter one), -2 on an error, and the bytes are then
    // none.
    int64_t fill_on(const void* reader, int fd, int64_t place);
    // Whether a hole may begin at place (the last bytes read ended in zeros there): only a
    // reading that knows the file's length passes over it.
    bool hole_may_begin_at(int64_t place) const { return zero_tail_ && place == tail_end_; }

private:
    bool valid_ = false;
    const void* reader_ = nullptr;
    int64_t base_ = 0;  // the file offset of the first byte held
    int64_t next_ = 0;  // where the reader's last record ended
    size_t len_ = 0;
    bool zero_tail_ = false;  // the bytes end in zeros: maybe a hole goes on behind them
    int64_t tail_end_ = -1;
    bool to_the_end_ = false;  // the read reached the file's end
    bool spent_ = false;       // the last take found nothing more in them
    bool gave_ = false;        // a take found a record in them
    bool over_told_ = false;   // poll_over said so to their reader
    int64_t filled_at_ = 0;    // when, on the monotonic clock, in nanoseconds
    uint64_t era_ = 0;         // of reading_starts_afresh at the filling
    void filled(const void* reader, int64_t base, int64_t place, size_t got, bool to_the_end);
    int64_t age() const;
    unsigned char* bytes_ = nullptr;
};

// Reads the file for reader from *filelastplace on into the window, through the descriptor kept
// for reading (swap/opening_kept.h), with every rule for a file cut short, emptied or replaced,
// and takes the first record for list. True with rec filled; false when there is none (with
// *filelastplace where to read on), and false with the place as it was while trouble bears a
// passing error.
bool read_file_into(ReadWindow& window, RideOut& trouble, const void* reader,
                    const RecipientList* list, int64_t* filelastplace, SwapRecord& rec);
// Closes the descriptor kept for reading: a helper just forked lets the program's copy go.
void close_kept_reading();
// Between two polls on sshfs: the look at the name and the opening anew that are due (or would be
// within `ahead`), done now, so that the next poll's read is its only round trip.
void look_ahead_kept_reading(std::chrono::steady_clock::duration ahead);

}  // namespace swap_detail
