// SPDX-License-Identifier: GPL-2.0-or-later
// Send, Receive and GetEnd. The descriptors a program reads and appends through are kept from one
// call to the next (swap/opening_kept.h); what others appended in the meantime is seen at the
// next call.
#include "swap/swap.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "swap/appending.h"
#include "swap/failure.h"
#include "swap/file_memory.h"
#include "swap/opening.h"
#include "swap/read_window.h"
#include "swap/ride_out.h"
#include "swap/scanner.h"
#include "swap/worker.h"

namespace {

swap_detail::RideOut read_trouble;

void copy_cut(char* dst, const char* src, size_t width) {
    size_t n = 0;
    while (n < width && src[n] != 0) {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = 0;
    Swp_deleteerror(dst);
}

[[noreturn]] void comma_in(const char* name) {
    char why[64];
    std::snprintf(why, sizeof why, "the name \"%s\" holds a comma", name);
    swap_detail::fail(swap_detail::kAppending, why);
}

}  // namespace

int16_t Send(const char* myname, const char* toname, const char* message) {
    char from[11], to[11], body[101];
    copy_cut(from, myname, 10);
    copy_cut(to, toname, 10);
    copy_cut(body, message, 100);
    if (std::strchr(from, ',')) comma_in(from);
    if (std::strchr(to, ',')) comma_in(to);

    char record[125 + 1];  // the longest record and snprintf's terminator
    const int len =
        std::snprintf(record, sizeof record, "%c%c%s%c%s%c%s%c", 1, 2, from, 3, to, 4, body, 5);
    swap_detail::queue_record(record, static_cast<size_t>(len));
    return 1;
}

int16_t Receive(char* fromname, const char* statname, char* message, int64_t* filelastplace) {
    return swap_detail::receive_record(fromname, statname, message, filelastplace);
}

void Swp_flush(int32_t most_ms) { swap_detail::flush_records(std::chrono::milliseconds(most_ms)); }

int64_t GetEnd() { return swap_detail::measure_file(); }

namespace swap_detail {

bool receive_from_window(ReadWindow& window, const void* reader, char* fromname,
                         const char* statname, char* message, int64_t* filelastplace) {
    if (!window.serves(reader, *filelastplace)) return false;
    const RecipientList list(statname);
    SwapRecord rec;
    if (!window.take(list, filelastplace, rec)) return false;
    std::memcpy(fromname, rec.from, rec.fromlen + 1u);
    std::memcpy(message, rec.body, rec.bodylen + 1u);
    return true;
}

int16_t receive_now(ReadWindow& window, const void* reader, char* fromname, const char* statname,
                    char* message, int64_t* filelastplace) {
    // Records a passing error held back go out first, in their order.
    swap_detail::send_waiting_records();
    const RecipientList list(statname);
    SwapRecord rec;
    bool got = false;
    // The records of one poll, one after another, from what its first call read; the poll is
    // over once they are used up, if they reached the file's end a moment ago.
    if (window.serves(reader, *filelastplace)) got = window.take(list, filelastplace, rec);
    if (!got && window.poll_over(reader, *filelastplace)) return 0;
    if (!got) got = read_file_into(window, read_trouble, reader, list, filelastplace, rec);
    if (!got) return 0;
    std::memcpy(fromname, rec.from, rec.fromlen + 1u);
    std::memcpy(message, rec.body, rec.bodylen + 1u);
    return 1;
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
