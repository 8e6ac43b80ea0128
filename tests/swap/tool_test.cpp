// SPDX-License-Identifier: GPL-2.0-or-later
// kalvor-swap as other programs' tests use it: send, dump and follow.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "swap/swap.h"
#include "swap_dir.h"

extern char** environ;

namespace {

using Tool = SwapDirTest;

// A running kalvor-swap with its stdout on a pipe.
struct Running {
    pid_t pid = -1;
    int out = -1;
};

Running Start(const std::vector<std::string>& args) {
    std::vector<char*> argv;
    std::string tool = KALVOR_SWAP_TOOL;
    argv.push_back(tool.data());
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);

    int fds[2];
    if (pipe(fds) != 0) return {};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    Running r;
    if (posix_spawn(&r.pid, tool.c_str(), &actions, nullptr, argv.data(), environ) != 0) r.pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    r.out = fds[0];
    return r;
}

int Wait(const Running& r) {
    int status = 0;
    waitpid(r.pid, &status, 0);
    close(r.out);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

struct Result {
    int exit_code;
    std::string out;
};

Result RunTool(const std::vector<std::string>& args) {
    const Running r = Start(args);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(r.out, buf, sizeof buf)) > 0) out.append(buf, static_cast<size_t>(n));
    return {Wait(r), out};
}

// Reads from a running follower until `want` has appeared in what it printed, or time runs out.
bool ReadUntil(const Running& r, std::string& seen, const std::string& want,
               std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    const auto give_up = std::chrono::steady_clock::now() + wait;
    while (seen.find(want) == std::string::npos) {
        if (std::chrono::steady_clock::now() > give_up) return false;
        pollfd p{r.out, POLLIN, 0};
        if (poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        const ssize_t n = read(r.out, buf, sizeof buf);
        if (n <= 0) return false;
        seen.append(buf, static_cast<size_t>(n));
    }
    return true;
}

TEST_F(Tool, SendThenDump) {
    EXPECT_EQ(RunTool({"send", "SERVER", "Bob", "q045"}).exit_code, 0);
    EXPECT_EQ(RunTool({"send", "Ann", "ALL", "sa\\b\x03\t\xff"}).exit_code, 0);
    AppendSwapFile("junk\x01");  // damage is passed over as the programs pass it over
    AppendSwapFile(Record("A\x04", "B", "x"));
    AppendSwapFile(
        "\x01\x02"
        "cut");

    const std::string expected =
        "0\tSERVER\tBob\tq045\n"
        "18\tAnn\tALL\tsa\\x5Cb_\\x09\\xFF\n"
        "41\tA\\x04\tB\tx\n";
    EXPECT_EQ(RunTool({"dump"}).out, expected);
    const Result named = RunTool({"dump", kSwapFileName});
    EXPECT_EQ(named.exit_code, 0);
    EXPECT_EQ(named.out, expected);
    EXPECT_EQ(RunTool({"dump", "no-such-file"}).exit_code, 1);
}

TEST_F(Tool, LinkInTheFilesPlaceEndsTheToolWithOne) {
    // A player's own file behind a link planted in the game directory is neither read nor
    // written, and never made.
    std::ofstream("own-file") << "private\n";
    for (const char* target : {"own-file", "not-made"}) {
        std::filesystem::remove(kSwapFileName);
        ASSERT_EQ(symlink(target, kSwapFileName), 0);
        const Result sent = RunTool({"send", "Ann", "ALL", "sx"});
        EXPECT_EQ(sent.exit_code, 1) << target;
        EXPECT_EQ(sent.out, kWrongMessage) << target;
        const Result followed = RunTool({"follow", "Bob,ALL"});
        EXPECT_EQ(followed.exit_code, 1) << target;
        EXPECT_EQ(followed.out, kWrongMessage) << target;
        const Result dumped = RunTool({"dump"});
        EXPECT_EQ(dumped.exit_code, 1) << target;
        EXPECT_EQ(dumped.out, "") << target;
    }
    std::ifstream in("own-file");
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "private\n");
    EXPECT_FALSE(std::filesystem::exists("not-made"));
}

TEST_F(Tool, SwapFileFailuresEndTheToolWithOne) {
    const Result comma = RunTool({"send", "A,B", "SERVER", "o"});
    EXPECT_EQ(comma.exit_code, 1);
    EXPECT_EQ(comma.out, kWrongMessage);
    // A FIFO in the file's place neither blocks the follower nor keeps it going.
    ASSERT_EQ(mkfifo(kSwapFileName, 0666), 0);
    const Result fifo = RunTool({"follow", "Bob,ALL"});
    EXPECT_EQ(fifo.exit_code, 1);
    EXPECT_EQ(fifo.out, kWrongMessage);
    // Nor does dump wait on it, nor print another file through a second name.
    EXPECT_EQ(RunTool({"dump"}).exit_code, 1);
    std::filesystem::remove(kSwapFileName);
    std::ofstream("other") << "\x01\x02"
                              "a\x03"
                              "b\x04"
                              "c\x05";
    ASSERT_EQ(link("other", kSwapFileName), 0);
    const Result linked = RunTool({"dump"});
    EXPECT_EQ(linked.exit_code, 1);
    EXPECT_EQ(linked.out, "");
}

TEST_F(Tool, FollowPrintsWhatComesForTheList) {
    Send("SERVER", "Bob", "before the follower started");
    const Running follower = Start({"follow", "Bob,ALL"});
    ASSERT_GT(follower.pid, 0);

    // Until it shows up, the follower may not have taken the end yet.
    std::string seen;
    for (int k = 0; seen.find("ping") == std::string::npos && k < 50; ++k) {
        Send("T", "ALL", "ping");
        ReadUntil(follower, seen, "ping", std::chrono::milliseconds(1500));
    }
    ASSERT_NE(seen.find("ping"), std::string::npos);
    seen.clear();
    Send("SERVER", "Al", "h0");
    Send("SERVER", "Bob", "h1");
    Send("Cy", "ALL", "s\\\x80");
    Send("Bob", "SERVER", "e");
    Send("SERVER", "ALL", "vdone");
    ASSERT_TRUE(ReadUntil(follower, seen, "vdone\n")) << seen;
    // Pings still on their way come first.
    const std::string tail = seen.substr(seen.find("SERVER\th1\n"));
    EXPECT_EQ(tail, "SERVER\th1\nCy\ts\\x5C\\x80\nSERVER\tvdone\n");

    kill(follower.pid, SIGTERM);
    EXPECT_EQ(Wait(follower), 0);
}

}  // namespace
