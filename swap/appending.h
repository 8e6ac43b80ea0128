// SPDX-License-Identifier: GPL-2.0-or-later
// Appending a record: one write at the end of the file, under the append lock where it can be
// had without holding the game up.
#pragma once

#include <chrono>
#include <cstddef>

#include <sys/stat.h>

namespace swap_detail {

// Appends one record of at most 125 bytes. While a passing error is borne (see ride_out.h) the
// record waits, behind any others waiting, and goes out at a later call; a record that cannot be
// written for any other reason that leaves the program going (a full disk, the file size limit)
// is lost without a word.
void append_record(const char* record, size_t len);
// The records go out through one descriptor, each still one write under the lock: the descriptor
// is kept from one record to the next while the program goes on sending, and closed when it has
// sent nothing for a while (swap/opening_kept.h looks at the name meanwhile).
bool keeps_descriptor();
// How long the program may send nothing before the kept descriptor is closed: across a deal's
// polls, or a moment on GlusterFS, whose writes are the volume's only at the close.
std::chrono::milliseconds kept_while_quiet();
void close_kept_descriptor();
// A reader that found another file under the name (replaced) lets the kept descriptor go.
void keep_descriptor_only_for(const struct stat& st);

// Writes the records that wait, oldest first; false while they still wait.
bool send_waiting_records();

}  // namespace swap_detail
