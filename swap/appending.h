// SPDX-License-Identifier: GPL-2.0-or-later
// Appending a record: one write at the end of the file, under the append lock where it can be
// had without holding the game up.
#pragma once

#include <cstddef>

namespace swap_detail {

// Appends one record of at most 125 bytes. While a passing error is borne (see ride_out.h) the
// record waits, behind any others waiting, and goes out at a later call; a record that cannot be
// written for any other reason that leaves the program going (a full disk, the file size limit)
// is lost without a word.
void append_record(const char* record, size_t len);
// Writes the records that wait, oldest first; false while they still wait.
bool send_waiting_records();
// The same, waiting in short steps for the trouble to pass; a trouble that outlasts the bound
// ends the program as any swap-file failure does.
void send_waiting_records_now();

}  // namespace swap_detail
