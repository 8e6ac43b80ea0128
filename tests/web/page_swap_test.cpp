// SPDX-License-Identifier: GPL-2.0-or-later
// The page's swap file (platform/web/swap_in_page.cpp), natively, with the page's side stubbed:
// the gateway's records read as the file's would be, what Send puts on the socket, and the
// socket's end as the game's swap-file failure.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/web/page_calls.h"
#include "swap/swap.h"

extern "C" {
// The buffer that from_gateway fills before it calls kalvor_page_record with the byte count; the
// two calls belong together, in that order.
unsigned char* kalvor_page_staging();
void kalvor_page_record(int length);
}

namespace {

// One global instance is shared by the stubs at the end and the tests: the tests set linked and
// reason, and the stubs fill the rest.
struct FakePage {
    bool linked = true;
    std::string reason;
    std::vector<std::string> sent;
    std::string ended;
} page;

struct Ended {
    std::string reason;
};

// It must not return to its caller, so it throws; the test catches Ended and compares the text,
// where a real exit would end the whole test run.
[[noreturn]] void farewell(const char* reason) { throw Ended{reason}; }

// Five framing bytes surround the three fields, so a record is 5 bytes plus the lengths of its
// fields. The hex escapes stand in separate literals, so a name that starts with a hex digit
// cannot run into one.
std::string rec(const std::string& from, const std::string& to, const std::string& body) {
    return "\x01\x02" + from + "\x03" + to + "\x04" + body + "\x05";
}

// As the page takes a message from the socket.
void from_gateway(const std::string& bytes) {
    // Nothing here checks the size, so a test's record has to fit the staging buffer.
    std::memcpy(kalvor_page_staging(), bytes.data(), bytes.size());
    kalvor_page_record(static_cast<int>(bytes.size()));
}

struct Got {
    bool got;
    std::string from, body;
};

Got receive(const char* statname, int64_t* place) {
    // Room for a 10-byte name and a 100-byte body, each with its terminating NUL.
    char from[11], body[101];
    const bool got = Receive(from, statname, body, place) == 1;
    // The buffers become strings only after a successful read; otherwise they may hold nothing
    // set.
    return {got, got ? from : "", got ? body : ""};
}

class PageSwap : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the fake page starts afresh. Records from earlier tests may still count in the
        // swap's places, so tests measure from GetEnd() rather than from zero.
        page = FakePage{};
        Swp_setfarewell(farewell);
    }
};

TEST_F(PageSwap, ReadsTheGatewaysRecordsAsTheFilesForItsNames) {
    int64_t place = GetEnd();
    from_gateway(rec("SERVER", "ALL", "g1234"));
    from_gateway(rec("SERVER", "bob", "k050001000"));
    from_gateway(rec("bob", "ALL", "shi"));
    Got g = receive("alice,ALL", &place);
    EXPECT_TRUE(g.got);
    EXPECT_EQ(g.from, "SERVER");
    EXPECT_EQ(g.body, "g1234");
    g = receive("alice,ALL", &place);
    EXPECT_EQ(g.body, "shi");  // bob's verdict is not alice's
    // The third read finds nothing more for alice, yet it still moves place to the end, as the
    // next check shows.
    EXPECT_FALSE(receive("alice,ALL", &place).got);
    EXPECT_EQ(place, GetEnd());
    // A reader that starts now sees only what comes later.
    from_gateway(rec("SERVER", "alice", "q059"));
    // Taken after q059 arrived, so fresh lies past that record while place still lies before it.
    int64_t fresh = GetEnd();
    EXPECT_FALSE(receive("alice", &fresh).got);
    EXPECT_EQ(receive("alice", &place).body, "q059");
}

TEST_F(PageSwap, PlacesBeyondTheEndOrBeforeItAreTheEnd) {
    from_gateway(rec("SERVER", "ALL", "old"));
    // The next record is only 17 bytes long (5 + 6 + 3 + 3), so beyond is still 983 bytes past the
    // end when it is read.
    int64_t beyond = GetEnd() + 1000, before = -1;
    from_gateway(rec("SERVER", "ALL", "new"));
    EXPECT_FALSE(receive("ALL", &beyond).got);
    EXPECT_EQ(beyond, GetEnd());
    EXPECT_FALSE(receive("ALL", &before).got);
    EXPECT_EQ(before, GetEnd());
}

TEST_F(PageSwap, RecordsReadAreLetGoAndPlacesStillCount) {
    int64_t place = GetEnd();
    const int64_t start = place;
    // Each record is 105 bytes: 5 of framing, 6 for SERVER, 3 for zed and 91 of body. The 3000 of
    // them make 315000 bytes.
    const std::string other = rec("SERVER", "zed", "h" + std::string(90, '0'));
    for (int i = 0; i < 3000; ++i) from_gateway(other);  // about 300 KB for somebody else
    EXPECT_FALSE(receive("alice,ALL", &place).got);
    // Places count every byte that ever arrived, including records addressed to others.
    EXPECT_EQ(place, start + 3000 * static_cast<int64_t>(other.size()));
    from_gateway(rec("SERVER", "alice", "k050001000"));
    EXPECT_EQ(receive("alice,ALL", &place).body, "k050001000");
    EXPECT_EQ(place, GetEnd());
}

TEST_F(PageSwap, SendPutsOneRecordOnTheSocket) {
    EXPECT_EQ(Send("alice", "SERVER", "fj(1+2+3)*4"), 1);
    ASSERT_EQ(page.sent.size(), 1u);
    EXPECT_EQ(page.sent[0], rec("alice", "SERVER", "fj(1+2+3)*4"));
    // As the file's Send: fields cut to 10, 10 and 100 bytes, framing bytes inside made '_'.
    Send("abcdefghijkl", "SERVER", "s\x02x");
    EXPECT_EQ(page.sent[1], rec("abcdefghij", "SERVER", "s_x"));
}

TEST_F(PageSwap, ACommaInANameIsASwapFileFailure) {
    try {
        Send("al,ce", "SERVER", "o");
        // Reached only if Send returns; the throw from farewell skips it.
        FAIL() << "sent";
    } catch (const Ended& e) {
        EXPECT_EQ(e.reason, "the name \"al,ce\" holds a comma");
    }
    EXPECT_TRUE(page.sent.empty());
}

TEST_F(PageSwap, TheSocketsEndIsASwapFileFailureWithTheGatewaysReason) {
    page.linked = false;
    page.reason = "cannot append to /srv/kalvor/kalvor.swp: Permission denied";
    int64_t place = 0;
    try {
        receive("alice,ALL", &place);
        FAIL() << "read on";
    } catch (const Ended& e) {
        EXPECT_EQ(e.reason, page.reason);
    }
    // With no reason from the gateway, the message is built from the link's address instead.
    page.reason.clear();
    Swp_setfarewell(farewell);
    try {
        Send("alice", "SERVER", "e");
        FAIL() << "sent";
    } catch (const Ended& e) {
        EXPECT_EQ(e.reason,
                  "lost the game's gateway at ws://room:8024/swap: the connection closed");
    }
    EXPECT_TRUE(page.sent.empty());
}

}  // namespace

// The page's side, for these tests.
extern "C" {
void kalvor_page_present(const uint8_t*, int, int) {}
void kalvor_page_palette(const uint32_t*) {}
void kalvor_page_wait(int) {}
void kalvor_page_sound(int) {}
int kalvor_page_send(const uint8_t* record, int length) {
    // Copied by length, because the record is passed as bytes with a count; the copy also outlives
    // the caller's buffer.
    page.sent.emplace_back(reinterpret_cast<const char*>(record), static_cast<size_t>(length));
    return 1;
}
int kalvor_page_linked() { return page.linked ? 1 : 0; }
void kalvor_page_link_reason(char* out, int size) {
    // snprintf cuts the text to size and terminates it.
    std::snprintf(out, static_cast<size_t>(size), "%s", page.reason.c_str());
}
void kalvor_page_link_address(char* out, int size) {
    std::snprintf(out, static_cast<size_t>(size), "ws://room:8024/swap");
}
void kalvor_page_ended(int, const char* reason) { page.ended = reason; }
}
