// SPDX-License-Identifier: GPL-2.0-or-later
// The programs' calls (Send, Receive, Swp_receiveany, GetEnd, Swp_flush, Swp_ticket, Swp_written),
// each handed to the backend chosen before the first (swap/backend.h). And the file's own read
// and measure, which the helper and the in-process calls run (swap/worker.cpp): a poll's records
// from its read window, the rest read from the file through its kept descriptor.
#include "swap/swap.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <optional>

#include <sys/stat.h>
#include <unistd.h>

#include "swap/appending.h"
#include "swap/backend.h"
#include "swap/change_watch.h"
#include "swap/failure.h"
#include "swap/file_memory.h"
#include "swap/opening.h"
#include "swap/read_window.h"
#include "swap/record.h"
#include "swap/ride_out.h"
#include "swap/scanner.h"
#include "swap/worker.h"

namespace {

swap_detail::RideOut read_trouble;

// The recipients a read takes: statname's, or every record when there is none.
std::optional<RecipientList> recipients(const char* statname) {
    if (statname == nullptr) return std::nullopt;
    return std::optional<RecipientList>(std::in_place, statname);
}

[[noreturn]] void comma_in(const char* name) {
    char why[64];
    std::snprintf(why, sizeof why, "the name \"%s\" holds a comma", name);
    swap_detail::fail(swap_detail::kAppending, why);
}

}  // namespace

int16_t Send(const char* myname, const char* toname, const char* message) {
    const swap_record::SentRecord record(myname, toname, message);
    if (const char* name = record.comma_in()) comma_in(name);
    swap_detail::backend().queue_record(record.data(), record.size());
    return 1;
}

int16_t Receive(char* fromname, const char* statname, char* message, int64_t* filelastplace) {
    SwapRecord rec;
    const bool got = swap_detail::backend().receive_record(statname, rec, filelastplace) == 1;
    swap_detail::read_ended(got, *filelastplace);
    if (!got) return 0;
    std::memcpy(fromname, rec.from, rec.fromlen + 1u);
    std::memcpy(message, rec.body, rec.bodylen + 1u);
    return 1;
}

int16_t Swp_receiveany(SwapRecord* rec, int64_t* filelastplace) {
    const int16_t got = swap_detail::backend().receive_record(nullptr, *rec, filelastplace);
    swap_detail::read_ended(got == 1, *filelastplace);
    return got;
}

void Swp_flush(int32_t most_ms) {
    swap_detail::backend().flush_records(std::chrono::milliseconds(most_ms));
}

int64_t GetEnd() { return swap_detail::backend().measure_file(); }

uint64_t Swp_ticket() { return swap_detail::queued_ticket(); }
int16_t Swp_written(uint64_t ticket, int64_t* end) {
    return swap_detail::record_written(ticket, end);
}

namespace swap_detail {

bool receive_from_window(ReadWindow& window, const void* reader, const char* statname,
                         SwapRecord& rec, int64_t* filelastplace) {
    if (!window.serves(reader, *filelastplace)) return false;
    const std::optional<RecipientList> list = recipients(statname);
    return window.take(list ? &*list : nullptr, filelastplace, rec);
}

bool receive_now(ReadWindow& window, const void* reader, const char* statname, SwapRecord& rec,
                 int64_t* filelastplace) {
    // Records a passing error held back go out first, in their order.
    swap_detail::send_waiting_records();
    const std::optional<RecipientList> list = recipients(statname);
    const RecipientList* takes = list ? &*list : nullptr;
    bool got = false;
    // The records of one poll, one after another, from what its first call read; the poll is
    // over once they are used up, if they reached the file's end a moment ago.
    if (window.serves(reader, *filelastplace)) got = window.take(takes, filelastplace, rec);
    if (!got && window.poll_over(reader, *filelastplace)) return false;
    if (!got) got = read_file_into(window, read_trouble, reader, takes, filelastplace, rec);
    return got;
}

int64_t measure_now() {
    // The length is taken to start reading from: whatever read before is no poll of its.
    swap_detail::reading_starts_afresh();
    struct stat st;
    const int fd = swap_detail::open_to_measure(st);
    if (fd < 0) {
        // A file being replaced on a network file system: its length as last seen, or -1 for
        // "the end, as Receive first sees it" in a program that has not seen it yet; either way
        // the old records are not read.
        return swap_detail::passing_error(errno) && errno != ENOENT
                   ? swap_detail::last_known_length()
                   : 0;
    }
    swap_detail::note_file(fd, st, true);
    close(fd);
    return static_cast<int64_t>(st.st_size);
}

}  // namespace swap_detail
