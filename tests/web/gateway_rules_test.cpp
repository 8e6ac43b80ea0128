// SPDX-License-Identifier: GPL-2.0-or-later
// What a browser may write through the gateway and what it hears: hostile messages, each written
// or not as listed; the budgets of each kind; the phases a login moves through.
#include <gtest/gtest.h>

#include <string>

#include "gateway/rules.h"

namespace {

using gateway::Connection;
using gateway::LoginState;
using gateway::Verdict;

// Drives gateway::Connection with no socket, file or clock: messages, other connections' names and
// times in milliseconds are all passed in. judge decides what a browser's message may do and
// starts logins, hears decides which swap-file records reach the browser and moves the login on,
// and expire ends a login left waiting. in_phase brings a connection to the wanted phase through
// those same calls, and two tables then try one message or record on a fresh connection each. The
// remaining tests keep one connection through several calls, since budgets and phases depend on
// what came before.
struct Holders : gateway::NameHolders {
    std::string taken;  // held by another connection
    bool held_by_other(std::string_view name, const void*) const override { return name == taken; }
};

// Framing comes from the gateway's own function, so the tables hold only the three fields. The
// record without an end mark is spelled out by hand, because this cannot make one.
std::string rec(const std::string& from, const std::string& to, const std::string& body) {
    return gateway::frame(from, to, body);
}

// A connection in `phase`, as "alice" unless none.
Connection in_phase(LoginState phase) {
    // The phase is reached as in real use: a login judged at time 0 gives kPending, and the
    // server's "q059" to that name turns it into kPlaying. Times that tests pass later therefore
    // count from a login at 0.
    Connection c;
    Holders none;
    if (phase == LoginState::kNone) return c;
    EXPECT_EQ(c.judge(rec("alice", "SERVER", "o"), true, 0, none).verdict, Verdict::kWrite);
    if (phase == LoginState::kPlaying) {
        EXPECT_TRUE(c.hears("SERVER", "alice", "q059"));
    }
    // The ASSERT macros need a function that returns void, so a failed set-up is reported here but
    // the test still goes on with the connection it got.
    EXPECT_EQ(c.phase(), phase);
    return c;
}

// One browser message and the verdict it must get in the given phase. The message is the whole
// frame as raw bytes, so it can also hold damage before, inside or behind a record.
struct Case {
    const char* what;
    LoginState phase;
    std::string message;
    Verdict verdict;
    // Last and with a default, so that a row names it only when the message comes as text, which
    // is refused even when its bytes are a good login.
    bool binary = true;
};

// GoogleTest finds this by argument lookup and prints the row's label in place of the struct's raw
// bytes.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class BrowserMessage : public ::testing::TestWithParam<Case> {};

TEST_P(BrowserMessage, IsWrittenOrNotAsListed) {
    const Case& c = GetParam();
    Connection conn = in_phase(c.phase);
    Holders holders;
    // The login as "bob" in the table gets kNameTaken because of this line, while "alice" stays
    // free.
    holders.taken = "bob";
    // The time is 100 seconds after the login in in_phase, so the verdict comes from the message
    // and not from a budget that login used up.
    EXPECT_EQ(conn.judge(c.message, c.binary, 100000, holders).verdict, c.verdict);
}

// The longest text allowed, counted after the kind: "s" or "fj" with these 48 characters is
// written, and with one more it is refused.
const std::string k48(48, 'x');

// A malformed name is refused, while a reserved one gets kNameTaken just like a name held by
// another. Two spellings matter when adding rows. A hex escape takes in every hex digit behind it,
// so "\x02" and "alice" stay separate literals, or the "a" would become part of the escape. A name
// with a zero inside needs its length given, as in std::string("al\0ce", 5), or it would end at
// the zero and be tested as "al".
INSTANTIATE_TEST_SUITE_P(
    Table, BrowserMessage,
    ::testing::Values(
        // Logins.
        Case{"login", LoginState::kNone, rec("alice", "SERVER", "o"), Verdict::kWrite},
        Case{"login of ten", LoginState::kNone, rec("abcdefghij", "SERVER", "o"), Verdict::kWrite},
        Case{"login of eleven", LoginState::kNone, rec("abcdefghijk", "SERVER", "o"),
             Verdict::kRefuse},
        Case{"login of no name", LoginState::kNone, rec("", "SERVER", "o"), Verdict::kRefuse},
        Case{"login with a comma", LoginState::kNone, rec("al,ce", "SERVER", "o"),
             Verdict::kRefuse},
        Case{"login as SERVER", LoginState::kNone, rec("SERVER", "SERVER", "o"),
             Verdict::kNameTaken},
        Case{"login as ALL", LoginState::kNone, rec("ALL", "SERVER", "o"), Verdict::kNameTaken},
        Case{"login as the starting server", LoginState::kNone, rec("$$$$$$$", "SERVER", "o"),
             Verdict::kNameTaken},
        Case{"login of a name another holds", LoginState::kNone, rec("bob", "SERVER", "o"),
             Verdict::kNameTaken},
        Case{"login to ALL", LoginState::kNone, rec("alice", "ALL", "o"), Verdict::kRefuse},
        Case{"login with more behind", LoginState::kNone, rec("alice", "SERVER", "ox"),
             Verdict::kRefuse},
        Case{"a new login while playing", LoginState::kPlaying, rec("carol", "SERVER", "o"),
             Verdict::kWrite},
        // Not one record of plain text.
        Case{"a text message", LoginState::kNone, rec("alice", "SERVER", "o"), Verdict::kRefuse,
             false},
        Case{"two records in one", LoginState::kNone,
             rec("alice", "SERVER", "o") + rec("alice", "SERVER", "o"), Verdict::kRefuse},
        Case{"a byte before the record", LoginState::kNone, " " + rec("alice", "SERVER", "o"),
             Verdict::kRefuse},
        Case{"a byte behind the record", LoginState::kNone, rec("alice", "SERVER", "o") + " ",
             Verdict::kRefuse},
        Case{"no end mark", LoginState::kNone,
             "\x01\x02"
             "alice\x03SERVER\x04o",
             Verdict::kRefuse},
        Case{"framing inside the sender", LoginState::kNone, rec("al\x04ice", "SERVER", "o"),
             Verdict::kRefuse},
        Case{"framing inside the body", LoginState::kPlaying, rec("alice", "ALL", "shi\x02there"),
             Verdict::kRefuse},
        Case{"a zero inside the name", LoginState::kNone,
             rec(std::string("al\0ce", 5), "SERVER", "o"), Verdict::kRefuse},
        Case{"a byte above 126", LoginState::kPlaying, rec("alice", "ALL", "sh\xe9llo"),
             Verdict::kRefuse},
        Case{"a record of 126 bytes", LoginState::kPlaying,
             rec("alice", "ALL", "s" + std::string(114, 'x')), Verdict::kRefuse},
        Case{"an empty message", LoginState::kNone, "", Verdict::kRefuse},
        Case{"an empty body", LoginState::kPlaying, rec("alice", "SERVER", ""), Verdict::kRefuse},
        // What a logged-in player's program writes, and what it never writes.
        Case{"roll-call answer", LoginState::kPlaying, rec("alice", "SERVER", "e"),
             Verdict::kWrite},
        Case{"No Answer", LoginState::kPlaying, rec("alice", "SERVER", "fi"), Verdict::kWrite},
        Case{"an answer", LoginState::kPlaying, rec("alice", "SERVER", "fj(1+2+3)*4"),
             Verdict::kWrite},
        Case{"an empty answer", LoginState::kPlaying, rec("alice", "SERVER", "fj"),
             Verdict::kWrite},
        Case{"an answer of 48", LoginState::kPlaying, rec("alice", "SERVER", "fj" + k48),
             Verdict::kWrite},
        Case{"an answer of 49", LoginState::kPlaying, rec("alice", "SERVER", "fj" + k48 + "x"),
             Verdict::kRefuse},
        Case{"a chat line", LoginState::kPlaying, rec("alice", "ALL", "shello"), Verdict::kWrite},
        Case{"a chat line of 48", LoginState::kPlaying, rec("alice", "ALL", "s" + k48),
             Verdict::kWrite},
        Case{"a chat line of 49", LoginState::kPlaying, rec("alice", "ALL", "s" + k48 + "x"),
             Verdict::kRefuse},
        Case{"chat to one player", LoginState::kPlaying, rec("alice", "bob", "shello"),
             Verdict::kRefuse},
        Case{"chat to the server", LoginState::kPlaying, rec("alice", "SERVER", "shello"),
             Verdict::kRefuse},
        Case{"a roll-call answer to ALL", LoginState::kPlaying, rec("alice", "ALL", "e"),
             Verdict::kRefuse},
        Case{"a roll-call answer with more", LoginState::kPlaying, rec("alice", "SERVER", "ee"),
             Verdict::kRefuse},
        Case{"an answer of no kind", LoginState::kPlaying, rec("alice", "SERVER", "f"),
             Verdict::kRefuse},
        Case{"an answer of another kind", LoginState::kPlaying, rec("alice", "SERVER", "fx1+2"),
             Verdict::kRefuse},
        Case{"No Answer with more", LoginState::kPlaying, rec("alice", "SERVER", "fi1"),
             Verdict::kRefuse},
        Case{"another sender", LoginState::kPlaying, rec("bob", "SERVER", "e"), Verdict::kRefuse},
        Case{"the server's sender", LoginState::kPlaying, rec("SERVER", "ALL", "shello"),
             Verdict::kRefuse},
        Case{"a deal", LoginState::kPlaying, rec("alice", "ALL", "g1234101alice     00100063"),
             Verdict::kRefuse},
        Case{"a standing", LoginState::kPlaying, rec("alice", "alice", "h00100001000000001"),
             Verdict::kRefuse},
        Case{"a verdict", LoginState::kPlaying, rec("alice", "alice", "k050001000"),
             Verdict::kRefuse},
        Case{"a login's answer", LoginState::kPlaying, rec("alice", "bob", "q059"),
             Verdict::kRefuse},
        Case{"a lost line", LoginState::kPlaying, rec("alice", "bob", "r"), Verdict::kRefuse},
        Case{"the probe", LoginState::kPlaying, rec("alice", "SERVER", "w"), Verdict::kRefuse},
        Case{"the probe's answer", LoginState::kPlaying, rec("alice", "SERVER", "x"),
             Verdict::kRefuse},
        Case{"a possible answer", LoginState::kPlaying, rec("alice", "ALL", "v1+2"),
             Verdict::kRefuse},
        Case{"a roll-call answer before the login", LoginState::kNone, rec("alice", "SERVER", "e"),
             Verdict::kRefuse},
        Case{"a roll-call answer while the login waits", LoginState::kPending,
             rec("alice", "SERVER", "e"), Verdict::kRefuse},
        Case{"chat while the login waits", LoginState::kPending, rec("alice", "ALL", "shi"),
             Verdict::kRefuse}),
    [](const auto& param_info) {
        std::string name;
        // GoogleTest takes only letters, digits and underscores in a test name, so "roll-call
        // answer" becomes roll_call_answer. Names must be unique within the suite: two labels that
        // differ only in punctuation would collide.
        for (const char* p = param_info.param.what; *p; ++p) name += std::isalnum(*p) ? *p : '_';
        return name;
    });

TEST(BrowserBudget, EachKindNoMoreOftenThanTheProgramSendsIt) {
    Connection c = in_phase(LoginState::kPlaying);
    Holders none;
    // Holds the connection by reference, so all the verdicts below draw on the same budgets and
    // their times have to run forward.
    auto verdict = [&](const std::string& body, const std::string& to, int64_t ms) {
        return c.judge(rec("alice", to, body), true, ms, none).verdict;
    };
    // A chat line, then the 50-tick block (a little less, for the network).
    EXPECT_EQ(verdict("shi", "ALL", 10000), Verdict::kWrite);
    // One second after the written line is too soon. The next try comes 2600 ms after that line,
    // so the wait must end between 1000 and 2600 ms.
    EXPECT_EQ(verdict("shi", "ALL", 11000), Verdict::kRefuse);
    EXPECT_EQ(verdict("shi", "ALL", 12600), Verdict::kWrite);
    // Two roll-call answers at once (a burst of deals read together), not a third.
    EXPECT_EQ(verdict("e", "SERVER", 20000), Verdict::kWrite);
    EXPECT_EQ(verdict("e", "SERVER", 20001), Verdict::kWrite);
    EXPECT_EQ(verdict("e", "SERVER", 20002), Verdict::kRefuse);
    // By 2100 ms after the first of the two, at least one answer is allowed again.
    EXPECT_EQ(verdict("e", "SERVER", 22100), Verdict::kWrite);
    // Answers likewise.
    EXPECT_EQ(verdict("fi", "SERVER", 30000), Verdict::kWrite);
    // "fi" and "fj" draw on one budget: one of each uses it up, and the "fi" that follows is
    // refused.
    EXPECT_EQ(verdict("fj1", "SERVER", 30001), Verdict::kWrite);
    EXPECT_EQ(verdict("fi", "SERVER", 30002), Verdict::kRefuse);
}

// Two logins may follow at once, the second while the first still waits for the server. The third,
// 2 ms after the first, is refused, and by 1100 ms there is room for one more.
TEST(BrowserBudget, LoginsAfterRefusalsOnly) {
    Connection c;
    Holders none;
    EXPECT_EQ(c.judge(rec("a", "SERVER", "o"), true, 0, none).verdict, Verdict::kWrite);
    EXPECT_EQ(c.judge(rec("b", "SERVER", "o"), true, 1, none).verdict, Verdict::kWrite);
    EXPECT_EQ(c.judge(rec("c", "SERVER", "o"), true, 2, none).verdict, Verdict::kRefuse);
    EXPECT_EQ(c.judge(rec("d", "SERVER", "o"), true, 1100, none).verdict, Verdict::kWrite);
}

// Refused messages count too. This connection never logged in, so its chat is refused each time,
// and because every call carries the same time nothing is won back: 20 refusals, then the 21st
// message closes the socket.
TEST(BrowserBudget, ASocketThatFloodsIsClosed) {
    Connection c;
    Holders none;
    int written = 0, refused = 0;
    for (int i = 0; i < 20; ++i) {
        const auto v = c.judge(rec("alice", "ALL", "shi"), true, 5000, none).verdict;
        // Each comparison adds 0 or 1. Counting both verdicts shows that none of the 20 was
        // already kClose.
        written += v == Verdict::kWrite;
        refused += v == Verdict::kRefuse;
    }
    EXPECT_EQ(written, 0);
    EXPECT_EQ(refused, 20);
    EXPECT_EQ(c.judge(rec("alice", "ALL", "shi"), true, 5000, none).verdict, Verdict::kClose);
    // Messages at the pace of a person do not run it dry.
    Connection calm;
    // 200 messages, one every 300 ms for a minute. They may all be refused, as there is no login,
    // but none may close the socket. ASSERT stops at the first failure, where EXPECT could report
    // the same fault many times over.
    for (int64_t ms = 0; ms < 60000; ms += 300) {
        ASSERT_NE(calm.judge(rec("alice", "SERVER", "e"), true, ms, none).verdict, Verdict::kClose);
    }
}

// One record from the swap file, met in the given phase. hears is what the call must return, and
// after is the phase it must leave behind, since the same call both filters records and moves the
// login.
struct Heard {
    const char* what;
    LoginState phase;
    std::string from, to, body;
    bool hears;
    LoginState after;
};

void PrintTo(const Heard& h, std::ostream* os) { *os << h.what; }

class FileRecord : public ::testing::TestWithParam<Heard> {};

TEST_P(FileRecord, IsHeardAsListed) {
    const Heard& h = GetParam();
    // The connection's name is "alice" in each phase but kNone, so rows addressed to "alice" are
    // its own and those to "bob" are another player's.
    Connection c = in_phase(h.phase);
    EXPECT_EQ(c.hears(h.from, h.to, h.body), h.hears);
    EXPECT_EQ(c.phase(), h.after);
}

// While a login waits, only the server's answer to that name is heard, not even a deal to ALL. A
// refusal ("p" or "y") is heard and also ends the login, so the browser learns why. While playing,
// records to ALL or to the own name are heard from any sender, but only the server's can change
// the phase: "r" from bob is passed on and the game continues, while "r" from SERVER ends it.
INSTANTIATE_TEST_SUITE_P(
    Table, FileRecord,
    ::testing::Values(
        Heard{"nothing before a login", LoginState::kNone, "SERVER", "ALL", "g1234", false,
              LoginState::kNone},
        Heard{"the login's acceptance", LoginState::kPending, "SERVER", "alice", "q059", true,
              LoginState::kPlaying},
        Heard{"the name in use", LoginState::kPending, "SERVER", "alice", "p", true,
              LoginState::kNone},
        Heard{"the server full", LoginState::kPending, "SERVER", "alice", "y", true,
              LoginState::kNone},
        Heard{"an acceptance from another", LoginState::kPending, "bob", "alice", "q059", false,
              LoginState::kPending},
        Heard{"a verdict while the login waits", LoginState::kPending, "SERVER", "alice",
              "k050001000", false, LoginState::kPending},
        Heard{"a deal while the login waits", LoginState::kPending, "SERVER", "ALL", "g1234", false,
              LoginState::kPending},
        Heard{"another's acceptance", LoginState::kPending, "SERVER", "bob", "q059", false,
              LoginState::kPending},
        Heard{"a deal", LoginState::kPlaying, "SERVER", "ALL", "g1234", true, LoginState::kPlaying},
        Heard{"chat", LoginState::kPlaying, "bob", "ALL", "shi", true, LoginState::kPlaying},
        Heard{"a verdict", LoginState::kPlaying, "SERVER", "alice", "k050001000", true,
              LoginState::kPlaying},
        Heard{"another's verdict", LoginState::kPlaying, "SERVER", "bob", "k050001000", false,
              LoginState::kPlaying},
        Heard{"the server's own", LoginState::kPlaying, "alice", "SERVER", "e", false,
              LoginState::kPlaying},
        Heard{"the line lost", LoginState::kPlaying, "SERVER", "alice", "r", true,
              LoginState::kNone},
        Heard{"a lost line from another", LoginState::kPlaying, "bob", "alice", "r", true,
              LoginState::kPlaying},
        Heard{"an empty body", LoginState::kPlaying, "SERVER", "ALL", "", false,
              LoginState::kPlaying}),
    [](const auto& param_info) {
        // Labels need to be unique only within this table: "a deal" and "a verdict" stand in both,
        // under different suites.
        std::string name;
        for (const char* p = param_info.param.what; *p; ++p) name += std::isalnum(*p) ? *p : '_';
        return name;
    });

TEST(Login, WaitsItsTimeForTheServerThenFreesTheName) {
    Connection c = in_phase(LoginState::kPending);
    // The login was judged at time 0, so the time passed here is also its age. One millisecond
    // short of the limit nothing may change, and at the limit itself the login ends.
    EXPECT_FALSE(c.expire(Connection::kLoginHoldMs - 1));
    EXPECT_TRUE(c.expire(Connection::kLoginHoldMs));
    EXPECT_EQ(c.phase(), LoginState::kNone);
    EXPECT_TRUE(c.name().empty());
}

// Asking for a new name gives up the old one at once, whatever the verdict. After kNameTaken the
// connection has no login at all, so it no longer hears the deal to ALL that a playing one hears.
TEST(Login, ANewLoginFreesTheNameHeldEvenWhenRefused) {
    Connection c = in_phase(LoginState::kPlaying);
    Holders holders;
    holders.taken = "bob";
    EXPECT_EQ(c.judge(rec("bob", "SERVER", "o"), true, 5000, holders).verdict, Verdict::kNameTaken);
    EXPECT_EQ(c.phase(), LoginState::kNone);
    EXPECT_FALSE(c.hears("SERVER", "ALL", "g1234"));
}

// Spaces and case are set aside only when comparing with the reserved names, and the whole name
// must match: "ALLY", "SERVERS" and six dollar signs pass. Length counts the spaces, so ten of
// them are allowed while the empty name is not.
TEST(Names, TheRules) {
    // (name, allowed): the reserved names in any case and with spaces anywhere in the 10 bytes.
    const std::pair<const char*, bool> table[] = {
        {"a", true},
        {"~ !{}", true},
        {"", false},
        {"SERVER", false},
        {"ALL", false},
        {"$$$$$$$", false},
        {"server", false},
        {"SERVER ", false},
        {" ALL", false},
        {"$$$$$$$ ", false},
        {" A L L ", false},
        {"SER VER", false},
        {"  $$$$$$$ ", false},
        {"ALLY", true},
        {"SERVERS", true},
        {"$$$$$$", true},
        {"a,b", false},
        {"tab\there", false},
        {"abcdefghijk", false},
        {"          ", true},
    };
    for (const auto& [name, allowed] : table) {
        // The quotes in the message make leading and trailing spaces visible, which is all that
        // sets some of these rows apart.
        EXPECT_EQ(gateway::name_allowed(name), allowed) << '"' << name << '"';
    }
}

}  // namespace
