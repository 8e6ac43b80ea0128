// SPDX-License-Identifier: GPL-2.0-or-later
// The swap file's helper process on a local disk: once it has found the directory local, the
// program makes its calls itself (a helper stopped holds nothing up); a helper killed is a
// failure within about a second even so; a record whose lock another process holds goes to the
// helper, and a helper stopped then is a failure within the bound.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include "swap/ride_out.h"
#include "swap/swap.h"
#include "swap_dir.h"

namespace {

using Helper = SwapDirTest;
using Clock = std::chrono::steady_clock;

// The program's one child: its helper, started at its first call.
pid_t HelperOf() {
    std::ifstream children("/proc/self/task/" + std::to_string(getpid()) + "/children");
    pid_t pid = -1;
    children >> pid;
    return pid;
}

// Calls the way a program's loop makes them, for `seconds` at most.
void PlayFor(double seconds) {
    const auto until = Clock::now() + std::chrono::duration<double>(seconds);
    int64_t place = 0;
    while (Clock::now() < until) {
        char from[11], message[101];
        Send("Bob", "ALL", "sline");
        while (Receive(from, "Bob,ALL", message, &place) == 1) {
        }
        usleep(20'000);
    }
}

TEST_F(Helper, OnALocalDiskTheProgramCallsItselfAndAStoppedHelperHoldsNothingUp) {
    WriteSwapFile(Record("SERVER", "Bob", "hfirst"));
    GetEnd();  // the helper finds the directory local
    const pid_t helper = HelperOf();
    ASSERT_GT(helper, 0);
    kill(helper, SIGSTOP);
    const auto start = Clock::now();
    Send("Bob", "SERVER", "e1");
    char from[11], message[101];
    int64_t place = 0;
    EXPECT_EQ(Receive(from, "Bob,ALL", message, &place), 1);
    EXPECT_STREQ(message, "hfirst");
    EXPECT_EQ(GetEnd(), static_cast<int64_t>(ReadSwapFile().size()));
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(100));
    EXPECT_EQ(ReadSwapFile(), Record("SERVER", "Bob", "hfirst") + Record("Bob", "SERVER", "e1"));
    kill(helper, SIGCONT);
}

TEST_F(Helper, KilledIsAFailureWithinASecondEvenWhileTheProgramCallsItself) {
    WriteSwapFile("");
    const ChildOutcome outcome = RunInChild([] {
        GetEnd();
        kill(HelperOf(), SIGKILL);
        PlayFor(3);
        std::_Exit(98);  // not ended: the failure went unseen
    });
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out, kWrongMessage);
    EXPECT_NE(outcome.err.find("the process that reads and writes it for the program has ended"),
              std::string::npos)
        << outcome.err;
}

TEST_F(Helper, StoppedWithARecordHandedToItIsAFailureWithinTheBound) {
    WriteSwapFile("");
    const pid_t holder = HoldLockForEver();
    ASSERT_GT(holder, 0);
    const ChildOutcome outcome = RunInChild([] {
        swap_detail::RideOut::set_bound(std::chrono::milliseconds(500));
        Swp_setcallwait(100);
        GetEnd();
        kill(HelperOf(), SIGSTOP);
        PlayFor(3);  // the first record meets the lock: it is the helper's to wait for
        std::_Exit(98);
    });
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(outcome.exit_code, 0);
    EXPECT_EQ(outcome.out, kWrongMessage);
    EXPECT_NE(outcome.err.find("the process that reads and writes it for the program has not "
                               "answered for 0.5 seconds"),
              std::string::npos)
        << outcome.err;
}

}  // namespace
