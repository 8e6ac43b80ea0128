// SPDX-License-Identifier: GPL-2.0-or-later
// The gateway's use of the swap layer: every record whoever it is for, from the end it first
// sees, through calls that never wait; a failure it outlives (the farewell throws) and, after a
// restart, a file mended is read and written again with the records queued meanwhile.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "gateway/rules.h"
#include "swap/scanner.h"
#include "swap/swap.h"
#include "tests/support/temp_dir.h"

namespace {

void append(const std::string& bytes) {
    const int fd = open("kalvor.swp", O_WRONLY | O_APPEND | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

std::string rec(const std::string& from, const std::string& to, const std::string& body) {
    return gateway::frame(from, to, body);
}

struct FileFailed {};
[[noreturn]] void throw_it(const char*) { throw FileFailed{}; }

// What the gateway's looks read within a second: "to:body " each.
std::string read_for_a_moment(int64_t* place) {
    std::string out;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    while (std::chrono::steady_clock::now() < until) {
        SwapRecord r;
        while (Swp_receiveany(&r, place) == 1) out += std::string(r.to) + ":" + r.body + " ";
        if (!Swp_pending() && !out.empty()) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return out;
}

TEST(GatewayFile, EveryRecordFromTheEndFirstSeenThroughCallsThatNeverWait) {
    testsupport::TempDir dir("kalvor-gateway-file");
    Swp_setcallwait(0);
    append(rec("SERVER", "ALL", "gold"));
    int64_t place = -1;
    SwapRecord r;
    for (int i = 0; i < 200 && (Swp_receiveany(&r, &place) == 1 || Swp_pending() || place < 0);
         ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    append(rec("SERVER", "ALL", "g1234") + rec("SERVER", "bob", "k050001000") +
           rec("alice", "SERVER", "e") + "\x01\x02half");
    EXPECT_EQ(read_for_a_moment(&place), "ALL:g1234 bob:k050001000 SERVER:e ");
    Swp_setcallwait(200);
}

// A failure passes: the layer says why through the farewell, the gateway carries on, and after a
// restart on a mended file the records queued meanwhile go out in their order, none twice.
TEST(GatewayFile, AFailurePassesAfterARestart) {
    testsupport::TempDir dir("kalvor-gateway-restart");
    std::ofstream("real.swp").close();
    std::filesystem::create_symlink("real.swp", "kalvor.swp");
    for (int i = 0; i < 2; ++i) {   // until it is restarted
        Swp_setfarewell(throw_it);  // each failure takes the farewell once
        EXPECT_THROW(Send("alice", "SERVER", "e"), FileFailed);
        EXPECT_NE(std::string(Swp_reason()).find("symbolic link"), std::string::npos)
            << Swp_reason();
    }
    std::filesystem::remove("kalvor.swp");
    std::filesystem::rename("real.swp", "kalvor.swp");
    Swp_restart();
    Swp_setfarewell(throw_it);
    Send("alice", "SERVER", "fj7");
    Send("alice", "ALL", "shi");
    Swp_flush(2000);
    Swp_setfarewell(nullptr);
    std::ifstream in("kalvor.swp", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The record the failure met is not sent again; the one sent after it waited for the restart.
    EXPECT_EQ(bytes, rec("alice", "SERVER", "e") + rec("alice", "SERVER", "fj7") +
                         rec("alice", "ALL", "shi"));
}

}  // namespace
