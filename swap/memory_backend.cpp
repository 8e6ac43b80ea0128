// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/memory_backend.h"

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "swap/backend.h"
#include "swap/read_window.h"
#include "swap/scanner.h"

namespace swap_memory {
namespace {

// The bytes, always followed by the scanner's slack of zeros.
std::vector<unsigned char> file(SwapScanner::kSlack, 0);

size_t size() { return file.size() - SwapScanner::kSlack; }

void add(std::string_view bytes) {
    file.insert(file.begin() + static_cast<std::ptrdiff_t>(size()), bytes.begin(), bytes.end());
}

void queue_record(const char* record, size_t len) { add(std::string_view(record, len)); }

// As the file's Receive: a negative place is the end, a place beyond it (the file replaced)
// starts again at 0, and one call reads at most the budget the file's would.
int16_t receive_record(const char* statname, SwapRecord& rec, int64_t* filelastplace) {
    const auto end = static_cast<int64_t>(size());
    int64_t place = *filelastplace;
    if (place < 0) place = end;
    if (place > end) place = 0;
    const auto len = static_cast<size_t>(std::min<int64_t>(end - place, swap_detail::kReadBudget));
    const unsigned char* bytes = file.data() + place;
    std::vector<unsigned char> cut;  // where the budget ends inside the bytes: a copy, and slack
    if (static_cast<int64_t>(len) < end - place) {
        cut.assign(bytes, bytes + len);
        cut.resize(len + SwapScanner::kSlack, 0);
        bytes = cut.data();
    }
    std::optional<RecipientList> list;
    if (statname != nullptr) list.emplace(statname);
    SwapScanner scanner(bytes, len, place, place);
    const bool got = scanner.next(list ? &*list : nullptr, rec);
    *filelastplace = scanner.place();
    return got ? 1 : 0;
}

int64_t measure_file() { return static_cast<int64_t>(size()); }

void flush_records(std::chrono::milliseconds) {}  // nothing ever waits

constexpr swap_detail::Backend kMemoryBackend{queue_record, receive_record, measure_file,
                                              flush_records};

}  // namespace

void use() { swap_detail::use_backend(kMemoryBackend); }

std::string contents() { return std::string(file.begin(), file.begin() + size()); }

void replace(std::string_view bytes) {
    file.assign(SwapScanner::kSlack, 0);
    add(bytes);
}

void append(std::string_view bytes) { add(bytes); }

}  // namespace swap_memory
