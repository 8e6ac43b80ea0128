// SPDX-License-Identifier: GPL-2.0-or-later
// Several programs at once: writers appending while readers follow, and the append lock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "swap/scanner.h"
#include "swap/swap.h"
#include "swap_dir.h"

namespace {

using Concurrency = SwapDirTest;

constexpr int kWriters = 4;
constexpr int kRecordsEach = 3000;
const char* const kRecipients[] = {"R0", "R1", "ALL", "Other"};

// Writer w sends record k to kRecipients[k % 4] with the body "s<w>:<k>".
[[noreturn]] void RunWriter(int w) {
    const std::string name = "W" + std::to_string(w);
    for (int k = 0; k < kRecordsEach; ++k) {
        const std::string body = "s" + std::to_string(w) + ":" + std::to_string(k) +
                                 std::string(static_cast<size_t>(k % 60), '-');
        Send(name.c_str(), kRecipients[k % 4], body.c_str());
    }
    _exit(0);
}

bool Wanted(const char* list, int k) { return Swp_compname(kRecipients[k % 4], list) == 0; }

// Follows the file until every record meant for it has come; exit code 0 when all came once, in
// each writer's order. Complaints go to stdout.
[[noreturn]] void RunReader(const char* list) {
    std::vector<int> next(kWriters, 0);
    auto advance = [&](int w) {
        while (next[w] < kRecordsEach && !Wanted(list, next[w])) ++next[w];
    };
    for (int w = 0; w < kWriters; ++w) advance(w);
    int64_t place = 0;
    char from[11], message[101];
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    for (;;) {
        bool done = true;
        for (int w = 0; w < kWriters; ++w) done = done && next[w] == kRecordsEach;
        if (done) break;
        if (std::chrono::steady_clock::now() > give_up) {
            std::printf("%s: gave up waiting\n", list);
            _exit(1);
        }
        if (Receive(from, list, message, &place) == 0) {
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            continue;
        }
        int w = -1, k = -1;
        if (std::sscanf(message, "s%d:%d", &w, &k) != 2 || w < 0 || w >= kWriters ||
            std::string(from) != "W" + std::to_string(w) || k != next[w]) {
            std::printf("%s: unexpected %s|%s\n", list, from, message);
            _exit(1);
        }
        ++next[w];
        advance(w);
    }
    _exit(Receive(from, list, message, &place) == 0 ? 0 : 1);
}

TEST_F(Concurrency, WritersAndReadersAtOnce) {
    WriteSwapFile("");
    const char* const lists[] = {"R0,ALL", "R1,ALL", "R0,R1,ALL,Other"};
    std::vector<Child> readers, writers;
    for (const char* list : lists) readers.push_back(StartChild([list] { RunReader(list); }));
    for (int w = 0; w < kWriters; ++w) writers.push_back(StartChild([w] { RunWriter(w); }));
    for (const Child& writer : writers) EXPECT_EQ(Finish(writer).exit_code, 0);
    for (size_t r = 0; r < readers.size(); ++r) {
        const ChildOutcome reader = Finish(readers[r]);
        EXPECT_EQ(reader.exit_code, 0) << lists[r] << ": " << reader.out;
    }

    // Nothing but whole records in the file.
    const std::string bytes = ReadSwapFile();
    int framing = 0;
    for (char c : bytes) framing += c >= 1 && c <= 5;
    EXPECT_EQ(framing, 5 * kWriters * kRecordsEach);
}

// Takes the append lock in a child process; returns its pid once the lock is held.
pid_t HoldLock(bool let_go_after_a_while) {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(kSwapFileName, O_WRONLY | O_APPEND | O_CREAT, 0666);
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0) _exit(1);
        (void)!write(ready[1], "x", 1);
        if (!let_go_after_a_while) pause();
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        const std::string rec = Record("Holder", "ALL", "sfirst");
        (void)!write(fd, rec.data(), rec.size());
        _exit(0);  // lets go of the lock
    }
    char c;
    close(ready[1]);
    const bool held = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    return held ? pid : -1;
}

TEST_F(Concurrency, SendWaitsForTheLock) {
    WriteSwapFile("");
    const pid_t holder = HoldLock(true);
    ASSERT_GT(holder, 0);
    Send("Bob", "ALL", "ssecond");
    Swp_flush();  // the record waits for the lock on the swap file's thread, not in Send
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_EQ(ReadSwapFile(), Record("Holder", "ALL", "sfirst") + Record("Bob", "ALL", "ssecond"));
}

TEST_F(Concurrency, LockNeverLetGoDoesNotStopSend) {
    WriteSwapFile("");
    const pid_t holder = HoldLock(false);
    ASSERT_GT(holder, 0);
    Send("Bob", "ALL", "sanyway");
    Swp_flush();
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(ReadSwapFile(), Record("Bob", "ALL", "sanyway"));
}

TEST_F(Concurrency, LockHolderThatNeverLetsGoIsWaitedForOnce) {
    WriteSwapFile("");
    const pid_t stuck = HoldLock(false);
    ASSERT_GT(stuck, 0);
    Send("Bob", "ALL", "s1");  // waits its second, then writes anyway
    Swp_flush();
    kill(stuck, SIGKILL);
    waitpid(stuck, nullptr, 0);
    // Until the lock is seen free, no Send waits for it: s2 goes out before the holder's record.
    pid_t holder = HoldLock(true);
    ASSERT_GT(holder, 0);
    Send("Bob", "ALL", "s2");
    Swp_flush();
    waitpid(holder, nullptr, 0);
    Send("Bob", "ALL", "s3");  // takes the free lock
    Swp_flush();
    // Seen free, the lock is waited for again.
    holder = HoldLock(true);
    ASSERT_GT(holder, 0);
    Send("Bob", "ALL", "s4");
    Swp_flush();
    waitpid(holder, nullptr, 0);
    EXPECT_EQ(ReadSwapFile(), Record("Bob", "ALL", "s1") + Record("Bob", "ALL", "s2") +
                                  Record("Holder", "ALL", "sfirst") + Record("Bob", "ALL", "s3") +
                                  Record("Holder", "ALL", "sfirst") + Record("Bob", "ALL", "s4"));
}

}  // namespace
