// SPDX-License-Identifier: GPL-2.0-or-later
// The gateway's resume tokens as the records the server writes keep and drop them, their file
// across a restart, and how the page's files go out (gzip taken or not, ETags).
#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include "gateway/resume_tokens.h"
#include "gateway/static_files.h"
#include "swap/messages.h"

namespace {

using gateway::ResumeTokens;

std::string deal_body(int32_t seconds) {
    messages::Deal d;
    for (auto& n : d.num) n = 1;
    d.seconds = seconds;
    return messages::deal(d).text;
}

TEST(ResumeTokens, ATokenIsRandomHexOfAHundredAndTwentyEightBitsForOneName) {
    ResumeTokens t;
    const std::string anna = t.issue("anna");
    EXPECT_EQ(anna.size(), 32u);
    EXPECT_EQ(anna.find_first_not_of("0123456789abcdef"), std::string::npos);
    const std::string bob = t.issue("bob");
    EXPECT_NE(bob, anna);
    EXPECT_TRUE(t.valid("anna", anna));
    EXPECT_FALSE(t.valid("bob", anna));  // a token sent for another name
    EXPECT_FALSE(t.valid("anna", anna.substr(0, 31) + (anna[31] == '0' ? "1" : "0")));
    EXPECT_FALSE(t.valid("anna", ""));
    // The server welcomes the name afresh (a newcomer in the seat): the old token is void.
    const std::string fresh = t.issue("bob");
    EXPECT_NE(fresh, bob);
    EXPECT_FALSE(t.valid("bob", bob));
    // Rotated: the old one lets nobody in.
    const std::string again = t.rotate("anna");
    EXPECT_NE(again, anna);
    EXPECT_FALSE(t.valid("anna", anna));
    EXPECT_TRUE(t.valid("anna", again));
}

// What the server writes decides how long the server holds a name, and so its token.
TEST(ResumeTokens, LiveWhileTheServerHoldsTheName) {
    struct Case {
        const char* what;
        std::vector<std::array<std::string, 3>> records;  // from, to, body after the login
        bool live;
    } cases[] = {
        {"one deal start after the login", {{"SERVER", "ALL", deal_body(62)}}, true},
        {"two deal starts, no roll call answered",
         {{"SERVER", "ALL", deal_body(62)}, {"SERVER", "ALL", deal_body(62)}},
         false},
        {"two deal starts, answered between them",
         {{"SERVER", "ALL", deal_body(62)},
          {"SERVER", "anna", messages::standing({100, 9999, 0, 1}).text},
          {"SERVER", "ALL", deal_body(62)}},
         true},
        {"the server's r", {{"SERVER", "anna", "r"}}, false},
        {"an r from someone else", {{"bob", "anna", "r"}}, true},
        {"an r for another name", {{"SERVER", "bob", "r"}}, true},
        {"a deal not to all",
         {{"SERVER", "anna", deal_body(62)}, {"SERVER", "anna", deal_body(62)}},
         true},
    };
    for (const Case& c : cases) {
        ResumeTokens t;
        const std::string token = t.issue("anna");
        for (const auto& r : c.records) t.read(r[0], r[1], r[2], 0);
        EXPECT_EQ(t.valid("anna", token), c.live) << c.what;
    }
}

TEST(ResumeTokens, TheSecondsLeftFromTheLastDealOrAcceptance) {
    ResumeTokens t;
    EXPECT_EQ(t.seconds_left(0), 0);  // nothing read yet
    t.read("SERVER", "ALL", deal_body(62), 1000);
    EXPECT_EQ(t.seconds_left(1000), 59);
    EXPECT_EQ(t.seconds_left(11500), 48);
    t.read("SERVER", "bob", messages::login_accepted(30).text, 20000);
    EXPECT_EQ(t.seconds_left(20000), 30);
    t.read("SERVER", "ALL", "vNo Answer", 21000);  // the deal is over
    EXPECT_EQ(t.seconds_left(21000), 0);
    t.read("SERVER", "ALL", deal_body(62), 30000);
    EXPECT_EQ(t.seconds_left(200000), 0);  // past its end
}

struct StoreDir : ::testing::Test {
    std::string dir, path;
    void SetUp() override {
        char name[] = "/tmp/kalvor-tokens-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        path = dir + "/tokens";
    }
    void TearDown() override {
        unlink(path.c_str());
        rmdir(dir.c_str());
    }
};

TEST_F(StoreDir, TokensOutliveARestartOnlyInTheGatewaysOwnYoungFile) {
    std::string token;
    {
        ResumeTokens t(path);
        token = t.issue("anna");
    }
    struct stat st;
    ASSERT_EQ(stat(path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_TRUE(ResumeTokens(path).valid("anna", token));

    chmod(path.c_str(), 0644);  // readable by others: not trusted
    EXPECT_FALSE(ResumeTokens(path).valid("anna", token));
    chmod(path.c_str(), 0600);

    // Older than the server holds a name.
    const time_t old = std::time(nullptr) - ResumeTokens::kHoldingMs / 1000 - 5;
    const utimbuf times{old, old};
    utime(path.c_str(), &times);
    EXPECT_FALSE(ResumeTokens(path).valid("anna", token));

    // Forgotten tokens are forgotten in the file too.
    {
        ResumeTokens t(path);
        token = t.issue("bob");
        t.read("SERVER", "bob", "r", 0);
    }
    EXPECT_EQ(ResumeTokens(path).size(), 0u);

    // A damaged file gives nothing, and no name the rules refuse.
    std::ofstream(path) << "zz anna\n"
                        << std::string(32, 'a') << " a,b\n"
                        << std::string(32, 'b') << " SERVER\n";
    chmod(path.c_str(), 0600);
    EXPECT_EQ(ResumeTokens(path).size(), 0u);
}

TEST(StaticFiles, GzipTakenAsTheHeaderSays) {
    const std::pair<const char*, bool> cases[] = {
        {"gzip, deflate, br", true},
        {"GZIP", true},
        {"deflate", false},
        {"", false},
        {"gzip;q=0", false},
        {"gzip; q=0.000", false},
        {"gzip;q=0.5", true},
        {"*", true},
        {"*;q=0", false},
        {"gzip;q=0, *", false},
        {"identity", false},
        {"x-gzip", true},
        {"br, gzip;q=1.0", true},
        {"gzipx", false},
    };
    for (const auto& [header, gzip] : cases) {
        EXPECT_EQ(gateway::accepts_gzip(header), gzip) << header;
    }
}

TEST(StaticFiles, AGzipServedOnlyForTheBytesItHolds) {
    EXPECT_EQ(gateway::crc32_of("123456789"), 0xcbf43926u);  // the check value of CRC-32
    char dir[] = "/tmp/kalvor-static-XXXXXX";
    ASSERT_NE(mkdtemp(dir), nullptr);
    const std::string path = std::string(dir) + "/page.js";
    const std::string content(200, 'a');
    // 200 bytes of 'a', as gzip -9 -n writes them; the trailer names their CRC and length.
    const std::string member(
        "\x1f\x8b\x08\x00\x00\x00\x00\x00\x02\x03\x4b\x4c\x1c\x1e\x00\x00"
        "\x58\xf0\x9a\x59\xc8\x00\x00\x00",
        24);
    const auto write_gz = [&path](const std::string& bytes) {
        std::ofstream(path + ".gz", std::ios::binary) << bytes;
    };
    write_gz(member);
    EXPECT_EQ(gateway::read_precompressed(path, content), member);
    // The file rebuilt, its .gz left from before: not served in its place.
    EXPECT_EQ(gateway::read_precompressed(path, std::string(199, 'a') + "b"), "");
    EXPECT_EQ(gateway::read_precompressed(path, std::string(201, 'a')), "");
    // No gzip at all, one too short to be one, none beside the file.
    write_gz(std::string(24, 'x'));
    EXPECT_EQ(gateway::read_precompressed(path, content), "");
    write_gz(member.substr(0, 10));
    EXPECT_EQ(gateway::read_precompressed(path, content), "");
    unlink((path + ".gz").c_str());
    EXPECT_EQ(gateway::read_precompressed(path, content), "");
    rmdir(dir);
}

TEST(StaticFiles, AnEtagNamesTheBytes) {
    const std::string a = gateway::etag_of("version 1"), b = gateway::etag_of("version 2");
    EXPECT_NE(a, b);
    EXPECT_EQ(a, gateway::etag_of("version 1"));
    EXPECT_EQ(a.front(), '"');
    EXPECT_TRUE(gateway::etag_matches(a, a));
    EXPECT_TRUE(gateway::etag_matches("W/" + a, a));
    EXPECT_TRUE(gateway::etag_matches(b + ", " + a, a));
    EXPECT_TRUE(gateway::etag_matches("*", a));
    EXPECT_FALSE(gateway::etag_matches(b, a));
    EXPECT_FALSE(gateway::etag_matches("", a));
}

}  // namespace
