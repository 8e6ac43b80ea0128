// SPDX-License-Identifier: GPL-2.0-or-later
// The look at the name and the opening anew done between polls on a network file system (here a
// local disk taken as sshfs): done early, they must still never keep a descriptor to anything but
// the one regular file the name leads to, with the rights it had.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <fstream>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "swap/opening_kept.h"
#include "swap/swap.h"
#include "swap_dir.h"

namespace {

using std::chrono::seconds;
using swap_detail::KeptFile;

class LookAhead : public SwapDirTest {
protected:
    void SetUp() override {
        SwapDirTest::SetUp();
        swap_detail::take_files_as_on_sshfs(true);
    }
    void TearDown() override {
        swap_detail::take_files_as_on_sshfs(false);
        SwapDirTest::TearDown();
    }
    // A descriptor of the file as an opening keeps it.
    static void Keep(KeptFile& kept) {
        const int fd = open(kSwapFileName, O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        struct stat st;
        ASSERT_EQ(fstat(fd, &st), 0);
        kept.take(fd, st);
    }
};

void MoveOtherFileInPlace() {
    std::ofstream("other", std::ios::binary) << "other";
    ASSERT_EQ(std::rename("other", kSwapFileName), 0);
}
void LinkASecondName() { ASSERT_EQ(link(kSwapFileName, "second"), 0); }
void TakeRightsAway() { ASSERT_EQ(chmod(kSwapFileName, 0600), 0); }
void Delete() { ASSERT_EQ(unlink(kSwapFileName), 0); }
void Nothing() {}

struct Change {
    const char* what;
    void (*make)();
    bool kept;  // the descriptor may stay
};

const Change kChanges[] = {
    {"nothing", Nothing, true},
    {"another file moved into the name's place", MoveOtherFileInPlace, false},
    {"a second name", LinkASecondName, false},
    {"rights taken away", TakeRightsAway, false},
    {"the name deleted", Delete, false},
};

TEST_F(LookAhead, NeverKeepsADescriptorTheNameNoLongerLeadsTo) {
    for (const bool anew : {false, true}) {
        for (const Change& c : kChanges) {
            std::remove("second");
            std::remove(kSwapFileName);
            WriteSwapFile(Record("SERVER", "ALL", "v"));
            ASSERT_EQ(chmod(kSwapFileName, 0644), 0);
            KeptFile kept;
            Keep(kept);
            c.make();
            // Due within the next poll: a look a second after the opening, an opening anew 3 s.
            if (anew) {
                kept.open_anew_ahead(seconds(3), seconds(3));
            } else {
                kept.look_ahead(seconds(1));
            }
            EXPECT_EQ(kept.fd() >= 0, c.kept) << c.what << (anew ? ", opened anew" : ", looked");
        }
    }
}

}  // namespace
