// SPDX-License-Identifier: GPL-2.0-or-later
// Appending a record: one write at the end of the file, under the append lock where it can be
// had without holding the game up.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include <sys/stat.h>

namespace swap_detail {

// Appends one record of at most 125 bytes. While a passing error is borne (see ride_out.h) the
// record waits, behind any others waiting, and goes out at a later call; a record that cannot be
// written for any other reason that leaves the program going (a full disk, the file size limit)
// is lost without a word.
void append_record(const char* record, size_t len, uint64_t ticket = 0);
// The same in the program's own process, which must not wait for a lock's holder: false when the
// lock has another holder, and nothing is done (the helper takes the record and waits).
bool append_record_unless_locked(const char* record, size_t len, uint64_t ticket = 0);
// The lock was seen free elsewhere (by the program itself): a holder is waited for again.
void forget_stuck_lock();
// Told of every record with a ticket once it is written, with the file's end just after its
// write, or lost (-1); in the order that happens.
void set_written_hook(void (*written)(uint64_t ticket, int64_t end));
// The program asks where its records land: the places told must be the file's true offsets.
void want_exact_places();
// The records go out through one descriptor, each still one write under the lock: the descriptor
// is kept from one record to the next while the program goes on sending, and closed when it has
// sent nothing for a while (swap/opening_kept.h looks at the name meanwhile).
bool keeps_descriptor();
// How long the program may send nothing before the kept descriptor is closed: across a deal's
// polls, or a moment on GlusterFS, whose writes are the volume's only at the close.
std::chrono::milliseconds kept_while_quiet();
void close_kept_descriptor();
// Between two polls: the look at the name that would be due within `ahead`, done now (see
// swap/opening_kept.h).
void look_ahead_kept_appending(std::chrono::steady_clock::duration ahead);
// When this program last wrote a record.
std::chrono::steady_clock::time_point last_record_sent();
// A reader that found another file under the name (replaced) lets the kept descriptor go.
void keep_descriptor_only_for(const struct stat& st);

// Writes the records that wait, oldest first; false while they still wait.
bool send_waiting_records();
// How many records wait for a passing error to pass.
size_t records_held_back();

}  // namespace swap_detail
