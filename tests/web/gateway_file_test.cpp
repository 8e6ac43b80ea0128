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
#include "swap/record_places.h"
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
    const uint64_t last = Swp_ticket();
    Swp_flush(2000);
    Swp_setfarewell(nullptr);
    int64_t end = 0;
    EXPECT_EQ(Swp_written(last, &end), 1);
    EXPECT_EQ(end, static_cast<int64_t>(std::filesystem::file_size("kalvor.swp")));
    std::ifstream in("kalvor.swp", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The record the failure met is not sent again; the one sent after it waited for the restart.
    EXPECT_EQ(bytes, rec("alice", "SERVER", "e") + rec("alice", "SERVER", "fj7") +
                         rec("alice", "ALL", "shi"));
}

// Where the gateway's own records went: the file's end just after each one's write, told once
// it is written, whatever another writer put before it.
TEST(GatewayFile, ARecordsPlaceIsToldOnceItIsWritten) {
    testsupport::TempDir dir("kalvor-gateway-place");
    Swp_setcallwait(0);
    const std::string native = rec("carol", "SERVER", "o");
    append(native);
    Send("alice", "SERVER", "o");
    const uint64_t login = Swp_ticket();
    Send("alice", "ALL", "shi");
    const uint64_t chat = Swp_ticket();
    EXPECT_EQ(chat, login + 1);
    int64_t login_end = -1, chat_end = -1;
    for (int i = 0; i < 500 && Swp_written(chat, &chat_end) != 1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_EQ(Swp_written(login, &login_end), 1);
    EXPECT_EQ(login_end, static_cast<int64_t>(native.size() + rec("alice", "SERVER", "o").size()));
    EXPECT_EQ(chat_end, login_end + static_cast<int64_t>(rec("alice", "ALL", "shi").size()));
    int64_t unused = 0;
    EXPECT_EQ(Swp_written(chat + 1, &unused), 0);  // not queued yet
    EXPECT_EQ(Swp_written(0, &unused), -1);        // a record the queue could not take
    Swp_setcallwait(200);
}

TEST(RecordPlaces, WrittenNotYetLostOrForgotten) {
    swap_detail::RecordPlaces places{};
    int64_t end = 0;
    places.note(1, 40);
    places.note(3, -1);
    EXPECT_EQ(places.find(1, &end), 1);
    EXPECT_EQ(end, 40);
    EXPECT_EQ(places.find(2, &end), -1);  // behind a later one and not noted: not known
    EXPECT_EQ(places.find(3, &end), -1);  // lost
    EXPECT_EQ(places.find(4, &end), 0);   // not yet
    places.note(1 + swap_detail::RecordPlaces::kKept, 90);
    EXPECT_EQ(places.find(1, &end), -1);  // forgotten
}

}  // namespace
