// SPDX-License-Identifier: GPL-2.0-or-later
// The gateway's look for a stopped swap-file helper, on real child processes: only a helper by
// its name, and only while it is stopped.
#include "gateway/stopped_helper.h"

#include <gtest/gtest.h>

#include <csignal>

#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A child that takes `name` and then waits to be ended; returned once it has its name.
pid_t child_named(const char* name) {
    int named[2];
    if (pipe(named) != 0) return -1;
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_NAME, name);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const char done = 1;
        if (write(named[1], &done, 1) != 1) _exit(1);
        for (;;) pause();
    }
    char done = 0;
    if (pid > 0 && read(named[0], &done, 1) != 1) done = 0;
    close(named[0]);
    close(named[1]);
    return done == 1 ? pid : -1;
}

// Until the child shows the state wanted (a stop or a continue takes a moment to show).
bool shows(pid_t parent, bool stopped) {
    for (int i = 0; i < 200; ++i) {
        if (gateway::swap_helper_stopped(parent) == stopped) return true;
        usleep(5000);
    }
    return false;
}

void end(pid_t pid) {
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST(StoppedHelper, OnlyTheHelperByNameAndOnlyWhileStopped) {
    struct Case {
        const char* name;
        bool counts;
    };
    for (const Case c :
         {Case{"kalvor-swap-io", true}, Case{"kalvor-swap", false}, Case{"other (x) T", false}}) {
        SCOPED_TRACE(c.name);
        const pid_t pid = child_named(c.name);
        ASSERT_GT(pid, 0);
        EXPECT_TRUE(shows(getpid(), false)) << "running";
        kill(pid, SIGSTOP);
        EXPECT_TRUE(shows(getpid(), c.counts)) << "stopped";
        kill(pid, SIGCONT);
        EXPECT_TRUE(shows(getpid(), false)) << "continued";
        end(pid);
    }
}

TEST(StoppedHelper, NoSuchProcess) { EXPECT_FALSE(gateway::swap_helper_stopped(-1)); }

}  // namespace
