// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/scanner.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <unistd.h>

#include "swap/swap.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace {

// Bit k set when p[k] is one of the framing bytes 0x01..0x05.
uint64_t framing_bytes(const unsigned char* p) {
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi8(1);
    const __m128i four = _mm_set1_epi8(4);
    uint64_t bits = 0;
    for (int k = 0; k < 4; ++k) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
        const __m128i x = _mm_sub_epi8(v, one);  // 0x01..0x05 become 0..4
        const __m128i low = _mm_cmpeq_epi8(_mm_min_epu8(x, four), x);
        bits |= static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(low))) << (16 * k);
    }
    return bits;
#else
    uint64_t bits = 0;
    for (int k = 0; k < 64; ++k) {
        if (static_cast<unsigned char>(p[k] - 1) < 5) bits |= uint64_t{1} << k;
    }
    return bits;
#endif
}

void keep(char* field, uint8_t& len, size_t cap, const unsigned char* p, size_t count) {
    const size_t take = std::min(cap - len, count);
    std::memcpy(field + len, p, take);
    len = static_cast<uint8_t>(len + take);
}

}  // namespace

RecipientList::RecipientList(const char* statname, CandidateSearch search)
    : statname_(statname), search_(can_run(search) ? search : CandidateSearch::kBytewise) {
    const char* p = statname;
    for (;;) {
        if (count_ == kPieces) {
            count_ = -1;
            return;
        }
        const char* end = std::strchr(p, ',');
        const size_t len = end ? static_cast<size_t>(end - p) : std::strlen(p);
        len_[count_] = static_cast<uint8_t>(std::min<size_t>(len, 10));
        std::memcpy(piece_[count_], p, len_[count_]);
        ++count_;
        if (!end) break;
        p = end + 1;
    }
    searchable_ = true;
    for (int k = 0; k < count_; ++k) {
        searchable_ = searchable_ && len_[k] > 0;
        // The probe: behind a shorter piece its 0x04, or a zero that ends the name (0x00 and
        // 0x04 differ in bit 2 only); in a piece of 10, its last character.
        if (len_[k] < 10) {
            probe_at_[k] = static_cast<uint8_t>(len_[k] + 1);
            probe_mask_[k] = 0xFB;
            probe_value_[k] = 0;
        } else {
            probe_at_[k] = 10;
            probe_mask_[k] = 0xFF;
            probe_value_[k] = static_cast<uint8_t>(piece_[k][9]);
        }
    }
}

bool RecipientList::candidate_at(const unsigned char* at) const {
    // at[0] is a 0x03; a record for a piece has the piece right behind it, and then its 0x04, or
    // a zero byte that ends the name early, unless the piece is the full 10 characters.
    for (int k = 0; k < count_; ++k) {
        const size_t len = len_[k];
        if (std::memcmp(at + 1, piece_[k], len) != 0) continue;
        if (len == 10 || at[1 + len] == 0x04 || at[1 + len] == 0) return true;
    }
    return false;
}

#if defined(__x86_64__) || defined(__i386__)

// Candidates 64 bytes a round, bit k for buf[p + k]: a 0x03 followed by the first byte of a piece,
// and, where there are such, at the piece's probe byte what a record for it has there.
// candidate_at then decides.
__attribute__((target("avx2"))) size_t RecipientList::find_avx2(const unsigned char* buf,
                                                                size_t from, size_t to) const {
    const __m256i etx = _mm256_set1_epi8(0x03);
    __m256i first[kPieces], mask[kPieces], want[kPieces];
    for (int k = 0; k < count_; ++k) {
        first[k] = _mm256_set1_epi8(piece_[k][0]);
        mask[k] = _mm256_set1_epi8(static_cast<char>(probe_mask_[k]));
        want[k] = _mm256_set1_epi8(static_cast<char>(probe_value_[k]));
    }
// Lambdas would not inherit the function's target, so these two are macros.
#define load(at) _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at))
#define bits_of(m) static_cast<uint64_t>(static_cast<uint32_t>(_mm256_movemask_epi8(m)))
    for (size_t p = from; p < to; p += 64) {
        const unsigned char* at = buf + p;
        const __m256i etx0 = _mm256_cmpeq_epi8(load(at), etx);
        const __m256i etx1 = _mm256_cmpeq_epi8(load(at + 32), etx);
        const __m256i next0 = load(at + 1), next1 = load(at + 33);
        __m256i any0 = _mm256_cmpeq_epi8(next0, first[0]);
        __m256i any1 = _mm256_cmpeq_epi8(next1, first[0]);
        for (int k = 1; k < count_; ++k) {
            any0 = _mm256_or_si256(any0, _mm256_cmpeq_epi8(next0, first[k]));
            any1 = _mm256_or_si256(any1, _mm256_cmpeq_epi8(next1, first[k]));
        }
        uint64_t bits =
            bits_of(_mm256_and_si256(etx0, any0)) | bits_of(_mm256_and_si256(etx1, any1)) << 32;
        if (!bits) continue;
        uint64_t probed = 0;
        for (int k = 0; k < count_; ++k) {
            const __m256i ok0 = _mm256_and_si256(
                _mm256_cmpeq_epi8(next0, first[k]),
                _mm256_cmpeq_epi8(_mm256_and_si256(load(at + probe_at_[k]), mask[k]), want[k]));
            const __m256i ok1 = _mm256_and_si256(
                _mm256_cmpeq_epi8(next1, first[k]),
                _mm256_cmpeq_epi8(_mm256_and_si256(load(at + 32 + probe_at_[k]), mask[k]),
                                  want[k]));
            probed |= bits_of(ok0) | bits_of(ok1) << 32;
        }
        for (bits &= probed; bits; bits &= bits - 1) {
            const size_t c = p + static_cast<size_t>(__builtin_ctzll(bits));
            if (candidate_at(buf + c)) return c;
        }
    }
    return to;
#undef load
#undef bits_of
}

size_t RecipientList::find_sse2(const unsigned char* buf, size_t from, size_t to) const {
    const __m128i etx = _mm_set1_epi8(0x03);
    __m128i first[kPieces], mask[kPieces], want[kPieces];
    for (int k = 0; k < count_; ++k) {
        first[k] = _mm_set1_epi8(piece_[k][0]);
        mask[k] = _mm_set1_epi8(static_cast<char>(probe_mask_[k]));
        want[k] = _mm_set1_epi8(static_cast<char>(probe_value_[k]));
    }
    auto load = [](const unsigned char* at) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
    };
    auto bits_of = [](__m128i m) {
        return static_cast<uint64_t>(static_cast<uint16_t>(_mm_movemask_epi8(m)));
    };
    for (size_t p = from; p < to; p += 64) {
        uint64_t bits = 0;
        for (int q = 0; q < 4; ++q) {
            const unsigned char* at = buf + p + 16 * q;
            const __m128i next = load(at + 1);
            __m128i any = _mm_cmpeq_epi8(next, first[0]);
            for (int k = 1; k < count_; ++k)
                any = _mm_or_si128(any, _mm_cmpeq_epi8(next, first[k]));
            bits |= bits_of(_mm_and_si128(_mm_cmpeq_epi8(load(at), etx), any)) << (16 * q);
        }
        if (!bits) continue;
        uint64_t probed = 0;
        for (int q = 0; q < 4; ++q) {
            const unsigned char* at = buf + p + 16 * q;
            const __m128i next = load(at + 1);
            for (int k = 0; k < count_; ++k) {
                const __m128i ok = _mm_and_si128(
                    _mm_cmpeq_epi8(next, first[k]),
                    _mm_cmpeq_epi8(_mm_and_si128(load(at + probe_at_[k]), mask[k]), want[k]));
                probed |= bits_of(ok) << (16 * q);
            }
        }
        for (bits &= probed; bits; bits &= bits - 1) {
            const size_t c = p + static_cast<size_t>(__builtin_ctzll(bits));
            if (candidate_at(buf + c)) return c;
        }
    }
    return to;
}

#else

size_t RecipientList::find_avx2(const unsigned char* buf, size_t from, size_t to) const {
    return find_bytewise(buf, from, to);
}
size_t RecipientList::find_sse2(const unsigned char* buf, size_t from, size_t to) const {
    return find_bytewise(buf, from, to);
}

#endif

size_t RecipientList::find_bytewise(const unsigned char* buf, size_t from, size_t to) const {
    for (size_t p = from; p < to; ++p) {
        if (buf[p] == 0x03 && candidate_at(buf + p)) return p;
    }
    return to;
}

bool can_run(CandidateSearch search) {
    switch (search) {
#if defined(__x86_64__) || defined(__i386__)
        case CandidateSearch::kAvx2: {
            static const bool avx2 = __builtin_cpu_supports("avx2");
            return avx2;
        }
        case CandidateSearch::kSse2:
            return true;
#else
        case CandidateSearch::kAvx2:
        case CandidateSearch::kSse2:
            return false;
#endif
        case CandidateSearch::kBytewise:
            return true;
    }
    return false;
}

CandidateSearch fastest_candidate_search() {
    if (can_run(CandidateSearch::kAvx2)) return CandidateSearch::kAvx2;
    if (can_run(CandidateSearch::kSse2)) return CandidateSearch::kSse2;
    return CandidateSearch::kBytewise;
}

size_t RecipientList::find_candidate(const unsigned char* buf, size_t from, size_t to) const {
    switch (search_) {
        case CandidateSearch::kAvx2:
            return find_avx2(buf, from, to);
        case CandidateSearch::kSse2:
            return find_sse2(buf, from, to);
        case CandidateSearch::kBytewise:
            break;
    }
    return find_bytewise(buf, from, to);
}

bool RecipientList::takes(const char* to, size_t tolen) const {
    // The name ends at its first zero byte, as a zero-terminated copy of it would.
    const void* zero = std::memchr(to, 0, tolen);
    if (zero) tolen = static_cast<size_t>(static_cast<const char*>(zero) - to);
    if (count_ < 0) {
        char name[11];
        std::memcpy(name, to, tolen);
        name[tolen] = 0;
        return Swp_compname(name, statname_) == 0;
    }
    for (int k = 0; k < count_; ++k) {
        if (len_[k] == tolen && std::memcmp(piece_[k], to, tolen) == 0) return true;
    }
    return false;
}

SwapScanner::SwapScanner(int fd, int64_t place, int64_t budget)
    : fd_(fd), base_(place), budget_(budget), bounded_(budget > 0), place_(place), data_(buf_) {}

SwapScanner::SwapScanner(const unsigned char* data, size_t len, int64_t base, int64_t place)
    : fd_(-1),
      base_(place),
      budget_(0),
      bounded_(false),
      place_(place),
      data_(buf_),
      memory_(data),
      memory_len_(len),
      memory_base_(base) {}

void SwapScanner::keep_run(size_t end) {
    const unsigned char* p = data_ + run_start_;
    const size_t count = end - run_start_;
    switch (phase_) {
        case kSender:
            keep(cur_.from, cur_.fromlen, 10, p, count);
            break;
        case kRecipient:
            keep(cur_.to, cur_.tolen, 10, p, count);
            break;
        case kBody:
            if (wanted_) keep(cur_.body, cur_.bodylen, 100, p, count);
            break;
        default:
            break;
    }
}

void SwapScanner::start_record(size_t i) {
    record_start_ = base_ + static_cast<int64_t>(i);
    phase_ = kAfterStart;
}

// Behind a block of zero bytes there may be a hole (a file grown with truncate costs no disk):
// where the file system tells where its data goes on, the zeros up to there are passed over
// unread. Zero bytes frame nothing, so between records that changes nothing; inside a record they
// are field bytes, and only a hole that runs past the record's longest is passed over there,
// breaking the record off as reading it would.
void SwapScanner::pass_hole() {
    struct stat st;
    if (fstat(fd_, &st) != 0) return;  // first, so that data appended after the look is not lost
    off_t data = lseek(fd_, base_, SEEK_DATA);
    if (data < 0) {
        if (errno != ENXIO) return;  // no such question on this file system: read the zeros
        data = st.st_size;           // nothing but hole from here to the end seen
    }
    if (data <= base_) return;
    if (phase_ != kSeek) {
        if (data - record_start_ <= kLongestRecord) return;
        phase_ = kSeek;
    }
    base_ = data;
    if (bounded_) budget_ -= kFirstRead;  // a look costs something too: a file of many holes ends
}

bool SwapScanner::refill() {
    keep_run(n_);
    base_ += static_cast<int64_t>(n_);
    n_ = 0;
    run_start_ = 0;
    next_block_ = 0;
    skip_from_ = 0;
    if (memory_ != nullptr) {
        // All of it at once, where it lies; a second time there is nothing more.
        const int64_t from = base_ - memory_base_;
        if (from < 0 || from >= static_cast<int64_t>(memory_len_)) return false;
        data_ = memory_ + from;
        n_ = memory_len_ - static_cast<size_t>(from);
        return true;
    }
    if (zeros_) pass_hole();
    zeros_ = false;
    if (bounded_ && budget_ <= 0) return false;
    const size_t want = first_read_ ? kFirstRead : kBlock;
    first_read_ = false;
    ssize_t got;
    do {
        got = pread(fd_, buf_, want, base_);
    } while (got < 0 && errno == EINTR);
    if (got <= 0) return false;  // the end, or a file that cannot be read on: nothing more to see
    n_ = static_cast<size_t>(got);
    budget_ -= got;
    // All bytes alike, and the first a zero.
    zeros_ = buf_[0] == 0 && std::memcmp(buf_, buf_ + 1, n_ - 1) == 0;
    std::memset(buf_ + n_, 0, kSlack);  // the last block is scanned whole; zero bytes frame nothing
    return true;
}

// Where to take up reading when it stops at end (the end of the file, or of the budget): at the
// 0x01 of a record that may still be completed, else at end.
int64_t SwapScanner::resume_place(int64_t end) const {
    const bool begun = phase_ >= kSender || (phase_ == kAfterStart && record_start_ == end - 1);
    return begun && end - record_start_ < kLongestRecord ? record_start_ : end;
}

void SwapScanner::mark_from(size_t i) {
    block_ = i & ~size_t{63};
    next_block_ = block_ + 64;
    marks_ = framing_bytes(data_ + block_) & (~uint64_t{0} << (i - block_));
    const size_t valid = n_ - block_;
    if (valid < 64) marks_ &= (uint64_t{1} << valid) - 1;
}

// Between records, only a record for the list matters. Its 0x03 is a candidate that the list
// finds quickly, and a 0x01 starts a record whatever came before it; so the parser can take up
// the bytes at the last 0x01 before the first candidate (or before the end of the data, to leave
// the right place behind) without missing anything or seeing anything differently.
bool SwapScanner::skip_to_record(const RecipientList& list) {
    for (;;) {
        if (skip_from_ < n_) {
            const size_t c = list.find_candidate(data_, skip_from_, n_);
            const size_t limit = std::min(c, n_);
            const void* start = memrchr(data_ + skip_from_, 0x01, limit - skip_from_);
            if (start) {
                mark_from(static_cast<size_t>(static_cast<const unsigned char*>(start) - data_));
                return true;
            }
            if (c < n_) {  // a 0x03 outside any record
                skip_from_ = c + 1;
                continue;
            }
        }
        if (!refill()) return false;
    }
}

bool SwapScanner::next(const RecipientList* list, SwapRecord& rec) {
    const bool can_skip = list && list->searchable();
    for (;;) {
        if (can_skip && phase_ == kSeek && !skip_to_record(*list)) {
            place_ = base_;
            return false;
        }
        while (marks_ == 0) {
            if (next_block_ >= n_ && !refill()) {
                place_ = resume_place(base_);  // refill moved base_ behind the last byte read
                phase_ = kSeek;
                return false;
            }
            block_ = next_block_;
            next_block_ += 64;
            marks_ = framing_bytes(data_ + block_);
            const size_t valid = n_ - block_;
            if (valid < 64) marks_ &= (uint64_t{1} << valid) - 1;
        }
        const size_t i = block_ + static_cast<size_t>(__builtin_ctzll(marks_));
        marks_ &= marks_ - 1;
        const unsigned char b = data_[i];
        skip_from_ = i + 1;

        // A record runs no further than its longest; then its bytes are as between records.
        if (phase_ != kSeek && base_ + static_cast<int64_t>(i) - record_start_ >= kLongestRecord) {
            phase_ = kSeek;
        }
        // A 0x01 always begins a record: it abandons a record broken off before its 0x05.
        if (b == 0x01) {
            start_record(i);
            continue;
        }
        switch (phase_) {
            case kSeek:
                break;
            case kAfterStart:
                // Only a 0x02 right behind the 0x01 goes on; anything else leaves the 0x01 as a
                // stray byte, and this byte has been looked at again as one between records.
                if (b == 0x02 && base_ + static_cast<int64_t>(i) == record_start_ + 1) {
                    phase_ = kSender;
                    cur_.fromlen = cur_.tolen = cur_.bodylen = 0;
                    run_start_ = i + 1;
                } else {
                    phase_ = kSeek;
                }
                break;
            case kSender:
                if (b == 0x03) {  // other framing bytes are part of the field
                    keep_run(i);
                    phase_ = kRecipient;
                    run_start_ = i + 1;
                }
                break;
            case kRecipient:
                if (b == 0x04) {
                    keep_run(i);
                    wanted_ = !list || list->takes(cur_.to, cur_.tolen);
                    phase_ = kBody;
                    run_start_ = i + 1;
                }
                break;
            case kBody:
                if (b == 0x05) {
                    if (wanted_) keep_run(i);
                    phase_ = kSeek;
                    if (!wanted_) break;
                    rec = cur_;
                    rec.offset = record_start_;
                    rec.from[rec.fromlen] = 0;
                    rec.to[rec.tolen] = 0;
                    rec.body[rec.bodylen] = 0;
                    place_ = base_ + static_cast<int64_t>(i) + 1;
                    return true;
                }
                break;
        }
    }
}
