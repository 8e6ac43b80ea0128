// SPDX-License-Identifier: GPL-2.0-or-later
// Where Send, Receive, Swp_receiveany, GetEnd and Swp_flush hand their work: a table of calls,
// chosen once before the first of them. The game's programs keep the file's (the helper process,
// the calls made in-process on a local disk); tests and fuzz targets may take the swap file in
// memory (swap/memory_backend.h). The page's build has its own layer over its socket.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>

struct SwapRecord;

namespace swap_detail {

struct Backend {
    void (*queue_record)(const char* record, size_t len);
    // The record for statname (every record when null) from *filelastplace on, as Receive.
    int16_t (*receive_record)(const char* statname, SwapRecord& rec, int64_t* filelastplace);
    int64_t (*measure_file)();
    void (*flush_records)(std::chrono::milliseconds most);
};

// kalvor.swp in the current directory (swap/worker.h).
extern const Backend kFileBackend;

const Backend& backend();
void use_backend(const Backend& chosen);

// For tests: every call of the file's goes to the helper, even on a local disk.
void hand_every_call_over(bool on);

}  // namespace swap_detail
