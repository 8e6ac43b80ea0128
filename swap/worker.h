// SPDX-License-Identifier: GPL-2.0-or-later
// The swap file's own helper process. A share that hangs instead of failing (sshfs whose server
// went away) holds up every call on it for as long as it hangs; the calls run there, and the
// program's loop waits for one only a short while. A call that has not come back by then counts as
// "nothing yet", as a passing error does: a record to send waits in order behind it, a read is
// taken up again at the next poll, and only a hang that outlasts the ride-out bound is a
// swap-file failure. In a program whose file answers in time, every call is done before it
// returns, as if there were no helper; on a local file system the program makes it itself.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "swap/scanner.h"

namespace swap_detail {

// Send's part: queues the record behind any others and waits for it as long as the call wait.
void queue_record(const char* record, size_t len);

// Receive's part: the record for statname (every record when null) from *filelastplace on, as
// Receive promises. A read that does not come back in time is taken up again when the same
// reader asks again from the same place.
int16_t receive_record(const char* statname, SwapRecord& rec, int64_t* filelastplace);

// GetEnd's part; while the file does not answer in time, the length last seen, or -1.
int64_t measure_file();

// Swp_flush's part: waits for every record queued or held back by a passing error to go out,
// at most `most` (forever when negative) or until a hang or trouble outlasts its bound.
void flush_records(std::chrono::milliseconds most);

// The work itself, as done in the helper (swap.cpp).
// reader: whose read it is (the reader's position variable); window: what the last read took.
class ReadWindow;
bool receive_now(ReadWindow& window, const void* reader, const char* statname, SwapRecord& rec,
                 int64_t* filelastplace);
// The next record of the reader's poll from what its first call read, without the file; false
// when there is none there (*filelastplace is then where the file is to be read on).
bool receive_from_window(ReadWindow& window, const void* reader, const char* statname,
                         SwapRecord& rec, int64_t* filelastplace);
int64_t measure_now();

// Swp_unanswered's, Swp_restart's and Swp_setcallwait's parts.
int64_t unanswered_ns();
void restart_helper();
void set_call_wait(int64_t ns);
bool pending();
// Swp_ticket's and Swp_written's parts.
uint64_t queued_ticket();
int16_t record_written(uint64_t ticket, int64_t* end);

}  // namespace swap_detail
