// SPDX-License-Identifier: GPL-2.0-or-later
// A share that is slow to answer, or does not answer at all, holds up the swap file's own thread
// and not the program: a call gives "nothing yet" after a short wait, what was sent goes out in
// order once the share answers, and only a share silent for the whole bound ends the program.
// A lock that its holder never lets go keeps an append waiting for a second in the helper: the
// share that does not answer, here, with calls that wait a fifth of that.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "swap/ride_out.h"
#include "swap/swap.h"
#include "swap/worker.h"
#include "swap_dir.h"

namespace {

// The lock's second stands for a share that does not answer: longer than a call waits here.
class SlowShare : public SwapDirTest {
protected:
    void SetUp() override {
        SwapDirTest::SetUp();
        Swp_setcallwait(200);
    }
    void TearDown() override {
        Swp_setcallwait(1000);
        SwapDirTest::TearDown();
    }
};
using Clock = std::chrono::steady_clock;

void Release(pid_t holder) {
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
}

TEST_F(SlowShare, CallsGiveNothingYetAndTheRecordsGoOutInOrderAfterwards) {
    WriteSwapFile(Record("SERVER", "Bob", "hwaiting"));
    const int64_t end = GetEnd();
    const pid_t holder = HoldLockForEver();
    ASSERT_GT(holder, 0);
    const auto start = Clock::now();
    Send("Bob", "SERVER", "e1");  // waits for the lock, on the swap file's thread
    Send("Bob", "SERVER", "e2");
    char from[11], message[101];
    int64_t place = 0;
    const int16_t meanwhile = Receive(from, "Bob,ALL", message, &place);
    const int64_t end_meanwhile = GetEnd();
    // Well inside the second that the lock is waited for.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(800));
    EXPECT_EQ(meanwhile, 0);
    EXPECT_EQ(place, 0) << "a read that did not come back leaves the reader where it was";
    EXPECT_EQ(end_meanwhile, end) << "the length last seen";
    Swp_flush();
    Release(holder);
    EXPECT_EQ(ReadSwapFile(), Record("SERVER", "Bob", "hwaiting") + Record("Bob", "SERVER", "e1") +
                                  Record("Bob", "SERVER", "e2"));
    EXPECT_EQ(Receive(from, "Bob,ALL", message, &place), 1);
    EXPECT_STREQ(message, "hwaiting");
}

TEST_F(SlowShare, ShareSilentForTheWholeBoundEndsTheProgram) {
    WriteSwapFile("");
    const pid_t holder = HoldLockForEver();
    ASSERT_GT(holder, 0);
    const ChildOutcome outcome = RunInChild([] {
        swap_detail::RideOut::set_bound(std::chrono::milliseconds(300));
        Send("Bob", "ALL", "s1");  // the lock is waited for a second: longer than the bound
        for (int k = 0; k < 100; ++k) {
            char from[11], message[101];
            int64_t place = 0;
            Receive(from, "Bob,ALL", message, &place);
            usleep(20'000);
        }
    });
    Release(holder);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out, kWrongMessage);
    EXPECT_EQ(outcome.err,
              FailureSentence("read", "the file system has not answered for 0.3 seconds"));
}

TEST_F(SlowShare, FlushGivesUpAtItsLimit) {
    // A program asked to stop does not wait out a share that does not answer.
    WriteSwapFile("");
    const pid_t holder = HoldLockForEver();
    ASSERT_GT(holder, 0);
    Send("Bob", "ALL", "s1");
    const auto start = Clock::now();
    Swp_flush(100);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(800));
    Swp_flush();
    Release(holder);
    EXPECT_EQ(ReadSwapFile(), Record("Bob", "ALL", "s1"));
}

}  // namespace
