// SPDX-License-Identifier: GPL-2.0-or-later
// Receive passes over other players' records without parsing them; whatever the file holds, it
// must come to the very records and places that parsing every byte gives.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "swap/scanner.h"
#include "swap/swap.h"
#include "swap_dir.h"

namespace {

// Every way of searching that this processor can run, each on the same files.
class Skipping : public SwapDirTest, public ::testing::WithParamInterface<CandidateSearch> {};

struct Seen {
    int64_t offset;
    std::string from, body;
    int64_t place;
    bool operator==(const Seen&) const = default;
};

std::ostream& operator<<(std::ostream& os, const Seen& s) {
    return os << s.offset << " " << s.from << "|" << s.body << " -> " << s.place;
}

// Records and damage of every kind, heavy in framing bytes and in names alike to the readers'.
std::string RandomFile(std::mt19937& rng, size_t size) {
    const char* const names[] = {"Bob",           "Bo", "Bobby",  "ALL", "Al", "bob",
                                 "BobBobBobBobX", "",   "SERVER", "B\0b"};
    const char junk[] = {0, 1, 2, 3, 4, 5, 'B', 'o', 'b', 'A', 'L', 'x', '\xff'};
    auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
    std::string bytes;
    while (bytes.size() < size) {
        const int what = pick(10);
        if (what < 6) {
            std::string to = names[pick(10)];
            if (to == "B") to = std::string("B\0b", 3);
            std::string rec =
                Record(names[pick(9)], to, std::string(static_cast<size_t>(pick(120)), 'm'));
            if (what == 5) rec.resize(static_cast<size_t>(pick(static_cast<int>(rec.size()))));
            bytes += rec;
        } else if (what < 9) {
            for (int k = pick(8); k >= 0; --k) bytes += junk[pick(sizeof junk)];
        } else {
            bytes += std::string(static_cast<size_t>(pick(5000)), 'z');  // long runs, no framing
        }
    }
    return bytes;
}

// Parsing every byte: the scanner without a list, and the list applied to each record.
std::vector<Seen> ParseAll(const char* list, int64_t* end) {
    const int fd = open(kSwapFileName, O_RDONLY);
    std::vector<Seen> seen;
    auto scanner = std::make_unique<SwapScanner>(fd, 0);
    SwapRecord rec;
    while (scanner->next(nullptr, rec)) {
        if (Swp_compname(rec.to, list) == 0) {
            seen.push_back({rec.offset, std::string(rec.from, rec.fromlen),
                            std::string(rec.body, rec.bodylen), scanner->place()});
        }
    }
    *end = scanner->place();
    close(fd);
    return seen;
}

// As Receive reads: a fresh scanner at every call, from the place the last one left.
std::vector<Seen> Follow(const char* list, CandidateSearch search, int64_t* end) {
    const RecipientList recipients(list, search);
    std::vector<Seen> seen;
    int64_t place = 0;
    for (;;) {
        const int fd = open(kSwapFileName, O_RDONLY);
        auto scanner = std::make_unique<SwapScanner>(fd, place);
        SwapRecord rec;
        const bool got = scanner->next(&recipients, rec);
        place = scanner->place();
        close(fd);
        if (!got) break;
        seen.push_back({rec.offset, std::string(rec.from, rec.fromlen),
                        std::string(rec.body, rec.bodylen), place});
    }
    *end = place;
    return seen;
}

TEST_P(Skipping, SameRecordsAndPlacesAsParsingEveryByte) {
    if (!can_run(GetParam())) GTEST_SKIP() << "this processor cannot run this search";
    std::mt19937 rng(2024);
    const char* const lists[] = {"Bob,ALL", "Bob", "BobBobBobBob,Al", "SERVER", "x,B"};
    for (int round = 0; round < 60; ++round) {
        const size_t size = round < 40 ? 1 + rng() % 9000 : 60000 + rng() % 200000;
        WriteSwapFile(RandomFile(rng, size));
        for (const char* list : lists) {
            int64_t parsed_end = -1, followed_end = -1;
            const std::vector<Seen> parsed = ParseAll(list, &parsed_end);
            ASSERT_EQ(Follow(list, GetParam(), &followed_end), parsed)
                << "round " << round << " list " << list;
            ASSERT_EQ(followed_end, parsed_end) << "round " << round << " list " << list;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Searches, Skipping,
                         ::testing::Values(CandidateSearch::kBytewise, CandidateSearch::kSse2,
                                           CandidateSearch::kAvx2),
                         [](const ::testing::TestParamInfo<CandidateSearch>& p) {
                             switch (p.param) {
                                 case CandidateSearch::kSse2:
                                     return "Sse2";
                                 case CandidateSearch::kAvx2:
                                     return "Avx2";
                                 default:
                                     return "Bytewise";
                             }
                         });

}  // namespace
