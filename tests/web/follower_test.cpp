// SPDX-License-Identifier: GPL-2.0-or-later
// The gateway's reading of the swap file (gateway/follower.cpp): from the end it first sees, every
// record whoever it is for, a new file from its start and one cut short from its new end, a
// bounded look, and what is no file to read as a failure; and the gateway's way of outliving a
// failure to write (Send's farewell throws) against the swap file's own layer.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "gateway/follower.h"
#include "gateway/rules.h"
#include "swap/swap.h"
#include "tests/support/temp_dir.h"

namespace {

using gateway::FileRecord;
using gateway::SwapFollower;

void append(const std::string& bytes, const char* path = "kalvor.swp") {
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    close(fd);
}

std::string rec(const std::string& from, const std::string& to, const std::string& body) {
    return gateway::frame(from, to, body);
}

std::string bodies(const SwapFollower::Look& look) {
    std::string out;
    for (const FileRecord& r : look.records) out += r.to + ":" + r.body + " ";
    return out;
}

class Follower : public ::testing::Test {
protected:
    testsupport::TempDir dir{"kalvor-follower"};
    SwapFollower follower{std::filesystem::current_path().string() + "/kalvor.swp"};
};

TEST_F(Follower, ReadsEveryRecordFromTheEndItFirstSaw) {
    append(rec("SERVER", "ALL", "gold"));
    EXPECT_EQ(bodies(follower.look()), "");
    append(rec("SERVER", "ALL", "g1234") + rec("SERVER", "bob", "k050001000") +
           rec("alice", "SERVER", "e") +
           "\x01\x02"
           "half");
    const SwapFollower::Look look = follower.look();
    EXPECT_EQ(bodies(look), "ALL:g1234 bob:k050001000 SERVER:e ");
    EXPECT_TRUE(look.failure.empty());
    EXPECT_FALSE(look.more);  // a record still being written is no reason to look again at once
    append(
        "\x03"
        "ALL\x04shi\x05");
    EXPECT_EQ(bodies(follower.look()), "ALL:shi ");
}

TEST_F(Follower, NoFileYetIsNothingYet) {
    const SwapFollower::Look look = follower.look();
    EXPECT_TRUE(look.records.empty());
    EXPECT_TRUE(look.failure.empty());
    append(rec("SERVER", "ALL", "g1"));
    EXPECT_EQ(bodies(follower.look()), "ALL:g1 ");  // a file that comes is a new one
}

TEST_F(Follower, ANewFileFromItsStartOneCutShortFromItsNewEnd) {
    append(rec("SERVER", "ALL", "g1") + rec("SERVER", "ALL", "g2"));
    follower.look();
    // Cut short: what was there is old, and the reading goes on from the new end (what comes
    // between the cut and the next look is passed over, as by the programs).
    std::filesystem::resize_file("kalvor.swp", 3);
    EXPECT_EQ(bodies(follower.look()), "");
    append(rec("SERVER", "ALL", "g3"));
    EXPECT_EQ(bodies(follower.look()), "ALL:g3 ");
    // Replaced by another file: a new game, from its start.
    append(rec("SERVER", "ALL", "n1"), "new.swp");
    std::filesystem::rename("new.swp", "kalvor.swp");
    EXPECT_EQ(bodies(follower.look()), "ALL:n1 ");
}

TEST_F(Follower, ALookIsBounded) {
    follower.look();
    std::string many;
    for (size_t i = 0; i < SwapFollower::kMostRecords + 10; ++i) many += rec("bot", "SERVER", "e");
    append(many);
    SwapFollower::Look look = follower.look();
    EXPECT_EQ(look.records.size(), SwapFollower::kMostRecords);
    EXPECT_TRUE(look.more);
    look = follower.look();
    EXPECT_EQ(look.records.size(), 10u);
    EXPECT_FALSE(look.more);
}

TEST_F(Follower, WhatIsNoFileToReadIsAFailure) {
    append("");
    follower.look();
    std::filesystem::rename("kalvor.swp", "real.swp");
    std::filesystem::create_symlink("real.swp", "kalvor.swp");
    EXPECT_NE(follower.look().failure.find("is a symbolic link"), std::string::npos);
    std::filesystem::remove("kalvor.swp");
    std::filesystem::create_hard_link("real.swp", "kalvor.swp");
    EXPECT_NE(follower.look().failure.find("other hard links"), std::string::npos);
    std::filesystem::remove("kalvor.swp");
    std::filesystem::create_directory("kalvor.swp");
    EXPECT_NE(follower.look().failure.find("not a regular file"), std::string::npos);
    std::filesystem::remove("kalvor.swp");
    std::filesystem::rename("real.swp", "kalvor.swp");
    EXPECT_TRUE(follower.look().failure.empty());  // mended
}

struct WriteFailed {};
[[noreturn]] void throw_it(const char*) { throw WriteFailed{}; }

// The gateway lives on after Send fails: the swap file's layer says why and calls the farewell,
// which throws instead of letting it end the program; every later Send fails the same way.
TEST(GatewayWrites, ASendThatFailsThrowsThroughTheFarewellAndTheLayerWritesNoMore) {
    testsupport::TempDir dir("kalvor-gateway-write");
    std::ofstream("real.swp").close();
    std::filesystem::create_symlink("real.swp", "kalvor.swp");
    for (int i = 0; i < 2; ++i) {
        Swp_setfarewell(throw_it);
        EXPECT_THROW(Send("alice", "SERVER", "e"), WriteFailed);
        EXPECT_NE(std::string(Swp_reason()).find("symbolic link"), std::string::npos)
            << Swp_reason();
    }
    EXPECT_EQ(std::filesystem::file_size("real.swp"), 0u);
}

}  // namespace
