// SPDX-License-Identifier: GPL-2.0-or-later
// Reading records out of a swap file: the one record parser, shared by Receive and the operator's
// tool. It reads the file in large blocks and finds the framing bytes 0x01..0x05 a block at a time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "swap/record.h"

// One record as a reader sees it: the first 10, 10 and 100 bytes of its fields.
struct SwapRecord {
    int64_t offset = 0;  // of its 0x01
    char from[swap_record::kNameWidth + 1] = {};
    char to[swap_record::kNameWidth + 1] = {};
    char body[swap_record::kBodyWidth + 1] = {};
    // Bytes kept of each field; a field may hold zero bytes when someone other than Send wrote it.
    uint8_t fromlen = 0, tolen = 0, bodylen = 0;
};

// The ways find_candidate can look for a record: byte by byte, or 64 bytes a round with SSE2 or
// AVX2 instructions. All give the same answer; a list takes the fastest this processor has.
enum class CandidateSearch : uint8_t { kBytewise, kSse2, kAvx2 };
CandidateSearch fastest_candidate_search();
// Whether this processor can run the search (the tests run every one that it can).
bool can_run(CandidateSearch search);

// The recipients a reader answers to: a comma-separated list, each piece counting with its first
// 10 characters, compared as Swp_compname does.
class RecipientList {
public:
    explicit RecipientList(const char* statname,
                           CandidateSearch search = fastest_candidate_search());
    // to: the first tolen bytes of a record's recipient field.
    bool takes(const char* to, size_t tolen) const;

    // Whether find_candidate may be used: a list of at most 8 pieces, none empty.
    bool searchable() const { return searchable_; }
    // The first index in [from, to) of a 0x03 followed by a piece as a record for the list has
    // it: every record for the list has its 0x03 at one. Reads up to 80 bytes beyond `to`.
    // Returns `to` when there is none.
    size_t find_candidate(const unsigned char* buf, size_t from, size_t to) const;

private:
    bool candidate_at(const unsigned char* at) const;
    size_t find_bytewise(const unsigned char* buf, size_t from, size_t to) const;
    size_t find_avx2(const unsigned char* buf, size_t from, size_t to) const;
    size_t find_sse2(const unsigned char* buf, size_t from, size_t to) const;

    static constexpr int kPieces = 8;
    const char* statname_;
    CandidateSearch search_;
    int count_ = 0;  // pieces held below; -1 when the list has more than kPieces
    bool searchable_ = false;
    uint8_t len_[kPieces] = {};
    char piece_[kPieces][10] = {};
    // A byte that tells a record for the piece from most others: where, and its value under mask.
    uint8_t probe_at_[kPieces] = {}, probe_mask_[kPieces] = {}, probe_value_[kPieces] = {};
};

// A record whose 0x05 is not among its first kLongestRecord bytes is broken off there: the byte
// that many bytes behind its 0x01 is looked at as one between records. The game's records are at
// most 125 bytes; without the bound a record that never ends would have to be read again whole
// at every poll.
inline constexpr int64_t kLongestRecord = 65536;

// Walks a file forward from a position, record by record.
class SwapScanner {
public:
    // budget: the bytes it may read before it gives up for now (0: no bound). Holes that the
    // file system can tell of are passed over without being read.
    SwapScanner(int fd, int64_t place, int64_t budget = 0);
    // Over bytes already read: data holds the file's bytes from offset base on, len of them,
    // followed by at least kSlack zero bytes; the scanner starts at place (base <= place <=
    // base + len) and takes the end of the data for the end of the file.
    SwapScanner(const unsigned char* data, size_t len, int64_t base, int64_t place);

    static constexpr size_t kSlack = 128;  // zeros behind the data: whole blocks are scanned
    SwapScanner(const SwapScanner&) = delete;
    SwapScanner& operator=(const SwapScanner&) = delete;

    // Reads on to the next complete record that list takes (every record when list is null).
    // False when the file ends first.
    bool next(const RecipientList* list, SwapRecord& rec);

    // Where a reader goes on: behind the last record returned; after a false, the end of the
    // file, or the 0x01 of a record that the end of the file cuts short; or, when the budget ran
    // out, where the next call takes up the reading (the 0x01 of a record begun).
    int64_t place() const { return place_; }

private:
    enum Phase : uint8_t { kSeek, kAfterStart, kSender, kRecipient, kBody };
    static constexpr size_t kFirstRead = 4096;  // most polls find their record near the start
    static constexpr size_t kBlock = 64 * 1024;

    bool refill();
    void pass_hole();
    int64_t resume_place(int64_t end) const;
    void keep_run(size_t end);
    void start_record(size_t i);
    void mark_from(size_t i);
    bool skip_to_record(const RecipientList& list);

    int fd_;
    int64_t base_;    // file offset of buf_[0]
    int64_t budget_;  // bytes it may still read; unbounded when it started at 0
    bool bounded_;
    bool zeros_ = false;  // the last block read held nothing but zero bytes: maybe a hole
    size_t n_ = 0;        // bytes valid in buf_
    size_t next_block_ = 0;
    size_t block_ = 0;
    uint64_t marks_ = 0;  // framing bytes of the current 64-byte block not handled yet
    bool first_read_ = true;
    size_t skip_from_ = 0;

    Phase phase_ = kSeek;
    bool wanted_ = false;
    int64_t record_start_ = 0;
    size_t run_start_ = 0;  // where the current field's bytes not yet kept begin in buf_
    SwapRecord cur_;
    int64_t place_;

    // The bytes being scanned: buf_, or the caller's when it scans bytes already read.
    const unsigned char* data_;
    const unsigned char* memory_ = nullptr;
    size_t memory_len_ = 0;
    int64_t memory_base_ = 0;
    alignas(64) unsigned char buf_[kBlock + kSlack];
};
