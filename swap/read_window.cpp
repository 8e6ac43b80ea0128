// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/read_window.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace swap_detail {
namespace {

// A tail of zeros this long may be the start of a hole (holes come in pages).
constexpr size_t kZeroTail = 4096;

bool all_zero(const unsigned char* p, size_t n) {
    return n > 0 && p[0] == 0 && std::memcmp(p, p + 1, n - 1) == 0;
}

}  // namespace

bool ReadWindow::take(const RecipientList* list, int64_t* place, SwapRecord& rec) {
    SwapScanner scanner(bytes_, len_, base_, *place);
    const bool got = scanner.next(list, rec);
    *place = scanner.place();
    next_ = *place;
    if (!got) valid_ = false;  // the bytes are used up: the next call looks at the file
    return got;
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
    std::memset(bytes_ + got, 0, SwapScanner::kSlack);
    valid_ = true;
    reader_ = reader;
    base_ = next_ = place;
    len_ = got;
    tail_end_ = place + static_cast<int64_t>(got);
    zero_tail_ = all_zero(bytes_ + got - std::min(got, kZeroTail), std::min(got, kZeroTail));
    return place;
}

}  // namespace swap_detail
