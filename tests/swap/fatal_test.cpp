// What stays fatal: the program prints "Swap File Wrong.", a bell and a newline, and exits with 0.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

#include "swap/swap.h"
#include "swap_dir.h"

namespace {

using Fatal = SwapDirTest;

void ExpectWrong(const ChildOutcome& outcome) {
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out, kWrongMessage);
}

TEST_F(Fatal, CommaInSenderOrRecipient) {
    ExpectWrong(RunInChild([] { Send("Bo,b", "SERVER", "o"); }));
    ExpectWrong(RunInChild([] { Send("SERVER", "Bob,ALL", "q045"); }));
    // The cut comes first: a comma after the tenth character is gone before the check.
    EXPECT_EQ(RunInChild([] { Send("ABCDEFGHIJ,", "SERVER", "o"); }).exit_code, 99);
    EXPECT_EQ(access(kSwapFileName, F_OK), 0);
    EXPECT_EQ(ReadSwapFile(), Record("ABCDEFGHIJ", "SERVER", "o")) << "nothing else was written";
}

TEST_F(Fatal, CommaEndsTheSenderBeforeAnythingIsWritten) {
    ExpectWrong(RunInChild([] { Send("Bob", "A,", "s"); }));
    EXPECT_NE(access(kSwapFileName, F_OK), 0);
}

TEST_F(Fatal, FileThatCannotBeOpened) {
    // A directory in the file's place: it cannot be written, nor read as a file, nor made anew.
    ASSERT_TRUE(std::filesystem::create_directory(kSwapFileName));
    ExpectWrong(RunInChild([] { Send("SERVER", "ALL", "v"); }));
    ExpectWrong(RunInChild([] {
        char from[11], message[101];
        int64_t place = 0;
        Receive(from, "SERVER", message, &place);
    }));
    EXPECT_EQ(GetEnd(), 0);
}

TEST_F(Fatal, FileThatCannotBeCreated) {
    // A name leading into a directory that does not exist.
    ASSERT_EQ(symlink("no-such-dir/kalvor.swp", kSwapFileName), 0);
    EXPECT_EQ(GetEnd(), 0);
    ExpectWrong(RunInChild([] {
        char from[11], message[101];
        int64_t place = 0;
        Receive(from, "SERVER", message, &place);
    }));
    ExpectWrong(RunInChild([] { Send("SERVER", "ALL", "v"); }));
}

TEST_F(Fatal, HookRunsBeforeTheMessage) {
    const ChildOutcome outcome = RunInChild([] {
        Swp_sethook([] { std::fputs("screen given back\n", stdout); });
        Send("A,B", "SERVER", "o");
    });
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out, std::string("screen given back\n") + kWrongMessage);
}

TEST_F(Fatal, DamagedFileIsNotFatal) {
    WriteSwapFile("\x01x\x01\x02SERV");
    const ChildOutcome outcome = RunInChild([] {
        char from[11], message[101];
        int64_t place = 0;
        Receive(from, "SERVER", message, &place);
        std::printf("%lld", static_cast<long long>(place));
    });
    EXPECT_EQ(outcome.exit_code, 99);
    EXPECT_EQ(outcome.out, "2");
}

}  // namespace
