// SPDX-License-Identifier: GPL-2.0-or-later
// One Receive reads a bounded amount, whatever the file holds: a hole of any size, a flood of
// records for others, a record that never ends. What it leaves is read at the next call, in
// order, and nothing is lost at the place where a call stopped.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "swap/scanner.h"
#include "swap/swap.h"
#include "swap_dir.h"

namespace {

using BoundedRead = SwapDirTest;

// The bodies Receive returns for list, call after call, until `calls` calls have been made.
std::vector<std::string> BodiesWithin(const char* list, int64_t* place, int calls) {
    std::vector<std::string> got;
    char from[11], message[101];
    for (int k = 0; k < calls; ++k) {
        if (Receive(from, list, message, place) == 1) got.emplace_back(message);
    }
    return got;
}

bool FileSystemTellsOfHoles() {
    const int fd = open(kSwapFileName, O_RDONLY);
    const bool tells = fd >= 0 && (lseek(fd, 0, SEEK_DATA) >= 0 || errno != EINVAL);
    if (fd >= 0) close(fd);
    return tells;
}

TEST_F(BoundedRead, HoleIsPassedOverUnread) {
    // truncate -s +100G: no disk spent, and without a look at where the data goes on, every
    // byte of it would be read as a zero.
    WriteSwapFile(Record("SERVER", "Bob", "hbefore"));
    const off_t hole = off_t{100} << 30;
    if (truncate(kSwapFileName, static_cast<off_t>(ReadSwapFile().size()) + hole) != 0) {
        GTEST_SKIP() << "this file system takes no file of 100 GiB";
    }
    if (!FileSystemTellsOfHoles()) GTEST_SKIP() << "this file system cannot tell where data is";
    AppendSwapFile(Record("SERVER", "Bob", "hafter"));
    int64_t place = 0;
    EXPECT_EQ(BodiesWithin("Bob,ALL", &place, 4), (std::vector<std::string>{"hbefore", "hafter"}));

    // Inside a record the zeros are its bytes: a hole that runs past the longest record breaks
    // it off, and the next record is read.
    WriteSwapFile("\x01\x02Mallory");
    ASSERT_EQ(truncate(kSwapFileName, hole), 0);
    AppendSwapFile(
        "\x03"
        "Bob\x04"
        "sforged\x05" +
        Record("Ann", "Bob", "shonest"));
    place = 0;
    EXPECT_EQ(BodiesWithin("Bob,ALL", &place, 4), std::vector<std::string>{"shonest"});
}

TEST_F(BoundedRead, FloodForOthersIsReadOverSeveralCallsWithoutLosingWhatFollows) {
    // Some 20 MB of records for ALL, then the server's: one call does not walk all of it, and
    // the calls together find the record, and only it.
    std::string flood;
    const std::string chat = Record("Mallory", "ALL", "s" + std::string(40, 'x'));
    while (flood.size() < (20u << 20)) flood += chat;
    WriteSwapFile(flood + Record("Bob", "SERVER", "e"));
    int64_t place = 0;
    char from[11], message[101];
    EXPECT_EQ(Receive(from, "SERVER", message, &place), 0);
    EXPECT_GT(place, 0);
    EXPECT_LT(place, static_cast<int64_t>(flood.size()));
    EXPECT_EQ(BodiesWithin("SERVER", &place, 20), std::vector<std::string>{"e"});
}

TEST_F(BoundedRead, RecordWhereACallStopsIsReadWholeByTheNext) {
    // Bytes without framing, then two records, the first lying across the place where a call
    // gives up (wherever that is around 4 MiB): each arrives once, whole and in order.
    for (size_t junk = (4u << 20) - 200; junk < (4u << 20) + 4096 + 200; junk += 37) {
        WriteSwapFile(std::string(junk, 'x') + Record("SERVER", "Bob", "hfirst") +
                      Record("SERVER", "Bob", "hsecond"));
        int64_t place = 0;
        ASSERT_EQ(BodiesWithin("Bob,ALL", &place, 6),
                  (std::vector<std::string>{"hfirst", "hsecond"}))
            << junk << " bytes before";
    }
}

TEST_F(BoundedRead, RecordRunsNoFurtherThanItsLongest) {
    struct Case {
        size_t sender;  // bytes of the sender field
        bool delivered;
    };
    // 0x01 0x02, the sender, 0x03 "Bob" 0x04 "s" 0x05: 9 bytes besides the sender.
    const size_t frame = 9;
    for (const Case c : {Case{kLongestRecord - frame, true},
                         Case{kLongestRecord - frame + 1, false}, Case{1u << 20, false}}) {
        WriteSwapFile(Record(std::string(c.sender, 'M'), "Bob", "s") +
                      Record("Ann", "Bob", "shonest"));
        int64_t place = 0;
        std::vector<std::string> want{"shonest"};
        if (c.delivered) want.insert(want.begin(), "s");
        EXPECT_EQ(BodiesWithin("Bob,ALL", &place, 4), want) << c.sender << " bytes of sender";
    }
}

}  // namespace
