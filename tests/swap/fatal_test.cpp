// SPDX-License-Identifier: GPL-2.0-or-later
// What stays fatal: the program prints "Swap File Wrong.", a bell and a newline, and exits with 0;
// one sentence on stderr says which file and why.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include "swap/ride_out.h"
#include "swap/swap.h"
#include "swap_dir.h"

namespace {

using Fatal = SwapDirTest;

void ExpectWrong(const ChildOutcome& outcome, const std::string& sentence = "") {
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out, kWrongMessage);
    if (!sentence.empty()) {
        EXPECT_EQ(outcome.err, sentence);
    }
}

void ReceiveOnce() {
    char from[11], message[101];
    int64_t place = 0;
    Receive(from, "SERVER", message, &place);
}

TEST_F(Fatal, CommaInSenderOrRecipient) {
    ExpectWrong(RunInChild([] { Send("Bo,b", "SERVER", "o"); }),
                FailureSentence("append to", "the name \"Bo,b\" holds a comma"));
    ExpectWrong(RunInChild([] { Send("SERVER", "Bob,ALL", "q045"); }),
                FailureSentence("append to", "the name \"Bob,ALL\" holds a comma"));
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
    const std::string why = "a directory, not a regular file";
    ExpectWrong(RunInChild([] { Send("SERVER", "ALL", "v"); }), FailureSentence("append to", why));
    ExpectWrong(RunInChild(ReceiveOnce), FailureSentence("read", why));
    EXPECT_EQ(GetEnd(), 0);
}

TEST_F(Fatal, FileThatCannotBeCreated) {
    // A directory that is gone: what a network file system says for a moment while a file is
    // replaced, so it ends the program once it has lasted the bound. (The directory's name is
    // gone with it: the sentence names the file alone.)
    EXPECT_EQ(GetEnd(), 0);
    const std::string why = "No such file or directory";
    for (bool sending : {false, true}) {
        ExpectWrong(RunInChild([sending] {
                        swap_detail::RideOut::set_bound(std::chrono::milliseconds(100));
                        VanishedDirectory gone;
                        for (int k = 0; k < 100; ++k) {
                            if (sending) {
                                Send("SERVER", "ALL", "v");
                            } else {
                                ReceiveOnce();
                            }
                            std::this_thread::sleep_for(std::chrono::milliseconds(10));
                        }
                    }),
                    std::string(program_invocation_short_name) + ": cannot create " +
                        kSwapFileName + ": " + why + "\n");
    }
}

// The program in a child of its own; where the tests run as root, whom no file's rights stop, as
// nobody (whose rights the file's mode sets for "others"). A child that cannot become nobody
// ends with kCannotBecome and says why.
constexpr int kCannotBecome = 77;

ChildOutcome RunAsAPlayer(const passwd* nobody, void (*body)()) {
    const uid_t uid = nobody != nullptr ? nobody->pw_uid : 0;
    const gid_t gid = nobody != nullptr ? nobody->pw_gid : 0;
    return RunInChild([nobody, uid, gid, body] {
        if (nobody != nullptr && (setgroups(0, nullptr) != 0 || setresgid(gid, gid, gid) != 0 ||
                                  setresuid(uid, uid, uid) != 0)) {
            std::fprintf(stderr, "cannot become nobody: %s", std::strerror(errno));
            _exit(kCannotBecome);
        }
        body();
    });
}

TEST_F(Fatal, FileTheProgramMayNotWrite) {
    const passwd* nobody = nullptr;
    if (geteuid() == 0) {
        nobody = getpwnam("nobody");
        if (nobody == nullptr)
            GTEST_SKIP() << "run as root, whom no file's rights stop, and there is no user "
                            "nobody to run the program as";
        // nobody opens ./kalvor.swp from here: the test's directory lets it in (the
        // directories above are never looked at for a name relative to this one).
        ASSERT_EQ(chmod(".", 0711), 0);
    }
    WriteSwapFile("");
    ASSERT_EQ(chmod(kSwapFileName, 0444), 0);
    const ChildOutcome appending = RunAsAPlayer(nobody, [] { Send("SERVER", "ALL", "v"); });
    if (appending.exit_code == kCannotBecome) GTEST_SKIP() << appending.err;
    ExpectWrong(appending, FailureSentence("append to", "Permission denied"));
    ASSERT_EQ(chmod(kSwapFileName, 0222), 0);
    ExpectWrong(RunAsAPlayer(nobody, ReceiveOnce), FailureSentence("read", "Permission denied"));
}

TEST_F(Fatal, HookRunsBeforeTheMessageAndTheFarewellAfter) {
    const ChildOutcome outcome = RunInChild([] {
        Swp_sethook([] { std::fputs("screen given back\n", stdout); });
        Swp_setfarewell([](const char* reason) { std::printf("shown: %s\n", reason); });
        Send("A,B", "SERVER", "o");
    });
    EXPECT_EQ(outcome.exit_code, 0);
    const std::string reason = FailureSentence("append to", "the name \"A,B\" holds a comma");
    EXPECT_EQ(outcome.out, std::string("screen given back\n") + kWrongMessage +
                               "shown: " + reason.substr(reason.find("cannot")));
}

TEST_F(Fatal, ToolsSetTheirExitCode) {
    const ChildOutcome outcome = RunInChild([] {
        Swp_setexitcode(1);
        Send("A,B", "SERVER", "o");
    });
    EXPECT_EQ(outcome.exit_code, 1);
    EXPECT_EQ(outcome.out, kWrongMessage);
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
