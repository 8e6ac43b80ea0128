// SPDX-License-Identifier: GPL-2.0-or-later
// A new game's file that begins as the old one did (the same probe, the same logins, and nothing
// more yet) is still a new file once the program has seen the old one emptied, or when it is
// another inode alike over less than 4 KiB: the server, whose place lies beyond its end, hears
// those logins, whether or not the program looked at the new file (GetEnd, another reader's
// poll) before the server's poll.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "swap/swap.h"
#include "swap_dir.h"

namespace {

using ReplacedFile = SwapDirTest;
using Bodies = std::vector<std::string>;

Bodies ReceiveBodies(const char* list, int64_t* place) {
    Bodies got;
    char from[11], message[101];
    while (Receive(from, list, message, place) == 1) got.emplace_back(message);
    return got;
}

// The beginning both games share: the server's probe answered and eight logins, 169 bytes.
std::string SharedBeginning() {
    std::string bytes = Record("$$$$$$$", "SERVER", "w") + Record("SERVER", "$$$$$$$", "x");
    for (const char* name : {"alice", "bob", "carol", "dave", "eve", "frank", "grace", "henry"}) {
        bytes += Record(name, "SERVER", "o");
    }
    return bytes;
}

void WriteAside(const std::string& name, const std::string& bytes) {
    std::ofstream(name, std::ios::binary) << bytes;
}

// How the new game's file comes, and what the program saw of it in between.
enum class Look { kNothing, kGetEnd, kOtherReader };

struct Replacement {
    const char* what;
    bool emptied_first;  // the old file is emptied, and the program sees it empty
    bool new_inode;      // the new file is another file moved into place (else written in place)
    Look look;           // what the program does once the new file is there
};

const Replacement kReplacements[] = {
    // The sequence fuzz_receive met: the file emptied (and seen so by GetEnd), deleted, and a
    // file written anew that began as the old one had.
    {"emptied, seen empty, replaced, GetEnd", true, true, Look::kGetEnd},
    {"emptied, seen empty, written anew in place, GetEnd", true, false, Look::kGetEnd},
    {"emptied, seen empty, written anew in place", true, false, Look::kNothing},
    {"emptied, seen empty, written anew in place, another reader", true, false, Look::kOtherReader},
    {"replaced by another file, GetEnd", false, true, Look::kGetEnd},
    {"replaced by another file, another reader", false, true, Look::kOtherReader},
    {"replaced by another file", false, true, Look::kNothing},
};

TEST_F(ReplacedFile, NewFileThatBeginsAlikeIsReadFromItsStart) {
    const std::string shared = SharedBeginning();
    ASSERT_GE(shared.size(), 128u) << "less than this proves nothing either way";
    std::string old_game = shared;
    for (int k = 0; k < 12; ++k)
        old_game += Record("alice", "SERVER", "fj1+2+3*" + std::to_string(k));
    const std::string& new_game = shared;
    const Bodies logins{"w", "o", "o", "o", "o", "o", "o", "o", "o"};

    for (const Replacement& r : kReplacements) {
        std::remove(kSwapFileName);
        WriteSwapFile(old_game);
        int64_t reader = 0, other = 0;
        ReceiveBodies("SERVER", &reader);
        ReceiveBodies("SERVER", &other);
        ASSERT_EQ(reader, static_cast<int64_t>(old_game.size())) << r.what;

        if (r.emptied_first) {
            ASSERT_EQ(truncate(kSwapFileName, 0), 0);
            ASSERT_EQ(GetEnd(), 0) << r.what;
        }
        if (r.new_inode) {
            // Made while the old file is still there: another inode for certain.
            WriteAside("fresh", new_game);
            ASSERT_EQ(std::rename("fresh", kSwapFileName), 0);
        } else {
            AppendSwapFile(new_game);
        }
        switch (r.look) {
            case Look::kNothing:
                break;
            case Look::kGetEnd:
                ASSERT_EQ(GetEnd(), static_cast<int64_t>(new_game.size())) << r.what;
                break;
            case Look::kOtherReader:
                other = 0;
                EXPECT_EQ(ReceiveBodies("SERVER", &other), logins) << r.what;
                break;
        }
        EXPECT_EQ(ReceiveBodies("SERVER", &reader), logins) << r.what;
        EXPECT_EQ(reader, static_cast<int64_t>(new_game.size())) << r.what;
    }
}

}  // namespace
