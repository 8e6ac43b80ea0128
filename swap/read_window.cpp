// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/read_window.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <time.h>
#include <unistd.h>

namespace swap_detail {
namespace {

// A tail of zeros this long may be the start of a hole (holes come in pages).
constexpr size_t kZeroTail = 4096;

// The first read through a kept descriptor: a poll's records, well within one request of sshfs.
constexpr size_t kFirstRead = 16384;

bool all_zero(const unsigned char* p, size_t n) {
    return n > 0 && p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0;
}

int64_t now_ns() {
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return int64_t{ts.tv_sec} * 1'000'000'000 + ts.tv_nsec;
}

int64_t shared_for_ns = 0;
uint64_t reading_era = 0;

}  // namespace

void share_reads(int64_t ns) { shared_for_ns = ns; }

bool reads_shared() { return shared_for_ns > 0; }

void reading_starts_afresh() { ++reading_era; }

int64_t ReadWindow::age() const { return now_ns() - filled_at_; }

bool ReadWindow::serves(const void* reader, int64_t place) const {
    if (!valid_) return false;
    if (reader == reader_ && place == next_ && !spent_) return true;
    return shared_for_ns > 0 && to_the_end_ && place >= base_ &&
           place <= base_ + static_cast<int64_t>(len_) && age() < shared_for_ns;
}

bool ReadWindow::poll_over(const void* reader, int64_t place) {
    if (!valid_ || !spent_ || !to_the_end_ || place != next_ || era_ != reading_era) return false;
    if (shared_for_ns > 0 && age() < shared_for_ns) return true;
    // Only a poll that took records has replies of its own behind them.
    if (reader != reader_ || !gave_ || over_told_ || age() >= kOnePollNs) return false;
    over_told_ = true;
    return true;
}

bool ReadWindow::take(const RecipientList* list, int64_t* place, SwapRecord& rec) {
    SwapScanner scanner(bytes_, len_, base_, *place);
    const bool got = scanner.next(list, rec);
    *place = scanner.place();
    next_ = *place;
    spent_ = !got;  // the bytes are used up from here: the next call looks at the file
    gave_ = gave_ || got;
    return got;
}

void ReadWindow::filled(const void* reader, int64_t base, int64_t place, size_t got,
                        bool to_the_end) {
    std::memset(bytes_ + got, 0, SwapScanner::kSlack);
    valid_ = true;
    spent_ = gave_ = over_told_ = false;
    reader_ = reader;
    base_ = base;
    next_ = place;
    len_ = got;
    to_the_end_ = to_the_end;
    filled_at_ = now_ns();
    era_ = reading_era;
    tail_end_ = base + static_cast<int64_t>(got);
    zero_tail_ = all_zero(bytes_ + got - std::min(got, kZeroTail), std::min(got, kZeroTail));
}

int64_t ReadWindow::fill(const void* reader, int fd, const struct stat& st, int64_t place) {
    valid_ = false;
    // Between records zero bytes frame nothing: a hole there is passed over unread. (At the
    // 0x01 of a record cut short there is data, and nothing is passed over.)
    if (zero_tail_ && place == tail_end_) {
        off_t data = lseek(fd, place, SEEK_DATA);
        if (data < 0 && errno == ENXIO) data = st.st_size;  // hole to the end
        if (data > place) place = data;
    }
    const int64_t size = static_cast<int64_t>(st.st_size);
    const size_t want = static_cast<size_t>(std::clamp<int64_t>(size - place, 0, kReadBudget));
    size_t got = 0;
    while (got < want) {
        const ssize_t n = pread(fd, bytes_ + got, want - got, place + static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the end came sooner, or the file cannot be read on: what was had
        got += static_cast<size_t>(n);
    }
    filled(reader, place, place, got, place + static_cast<int64_t>(got) >= size);
    return place;
}

int64_t ReadWindow::fill_on(const void* reader, int fd, int64_t place) {
    valid_ = false;
    const int64_t base = place > 0 ? place - 1 : 0;
    // A first read no longer than one request asks for: a share splits a long read into many
    // (sshfs asked 29 a poll for the budget's 4 MiB) though the file holds a few records more.
    // Only a first read that comes back full is followed by one for the rest. On a network file
    // system a short read is the end: a third would cost another round trip to be told so.
    size_t got = 0;
    for (const size_t want : {kFirstRead, static_cast<size_t>(kReadBudget)}) {
        ssize_t n;
        do {
            n = pread(fd, bytes_ + got, want - got, base + static_cast<off_t>(got));
        } while (n < 0 && errno == EINTR);
        if (n < 0) return -2;
        got += static_cast<size_t>(n);
        if (got < want) break;
    }
    if (base < place && got == 0) return -1;
    filled(reader, base, place, got, got < static_cast<size_t>(kReadBudget));
    return base + static_cast<int64_t>(got) - place;
}

}  // namespace swap_detail
