// SPDX-License-Identifier: GPL-2.0-or-later
// Logins and the roll call: who gets in with which score, who is refused, the standing replies.
#include <cstdio>

#include "swap/swap.h"
#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using ServerLogin = ServerGame;

struct Entry {
    const char* name;
    int16_t score;
    int16_t logined = 0;
};

void fill(kalvor_server::Server& s, const std::vector<Entry>& entries) {
    for (const Entry& e : entries) {
        auto& p = s.playerdatas[s.nowplayernumber++];
        set_name(p, e.name);
        p.score = e.score;
        p.logined = e.logined;
    }
}

// The one record the server wrote since `offset`, when it is a reply to `name`.
std::string reply(int64_t& offset, const std::string& name) {
    const std::vector<Record> records = receive_all(name.c_str(), offset);
    if (records.size() != 1 || records[0].from != "SERVER" || offset != GetEnd()) {
        return "<" + std::to_string(records.size()) + " replies>";
    }
    return records[0].body;
}

TEST_F(ServerLogin, WhoGetsInAndWithWhichScore) {
    struct Case {
        std::vector<Entry> table;
        const char* name;
        const char* reply;
        int16_t score;  // of the newcomer, when let in
    };
    const Case cases[] = {
        {{}, "alice", "q060", 100},
        {{{"a", 500}}, "b", "q060", 450},
        {{{"a", 900}, {"c", 151}}, "b", "q060", 101},
        {{{"a", 150}}, "b", "q060", 100},
        {{{"a", 0}}, "b", "q060", 100},
        {{{"Alice", 300}}, "alice", "q060", 250},  // names are case-sensitive
        {{{"alice", 300}}, "alice", "p", 0},
        {{}, "ALL", "p", 0},
        {{}, "all", "p", 0},
        {{}, "SERVER", "p", 0},
        {{}, "sErVeR", "p", 0},
        {{}, "$$$$$$$", "p", 0},
        {{}, "SERVER ", "p", 0},  // spaces around or inside a reserved name hide nothing
        {{}, " ALL", "p", 0},
        {{}, "$$$$$$$ ", "p", 0},
        {{}, " s erver ", "p", 0},
        {{}, "ALLx", "q060", 100},
        {{}, "SERVE", "q060", 100},
        {{}, "\xe1LL", "q060", 100},  // not a letter: no case to ignore
    };
    for (const Case& c : cases) {
        kalvor_server::Server s(machine);
        fill(s, c.table);
        deal_ends_at(s, machine.ticks() + 1080);
        int64_t offset = GetEnd();
        s.ifrepeatname(c.name);
        EXPECT_EQ(reply(offset, c.name), c.reply) << c.name;
        const int16_t w = s.searchplayer(c.name);
        if (c.reply[0] == 'q') {
            ASSERT_EQ(s.nowplayernumber, static_cast<int16_t>(c.table.size() + 1));
            ASSERT_NE(w, -1);
            EXPECT_EQ(s.playerdatas[w].score, c.score) << c.name;
            EXPECT_EQ(s.playerdatas[w].logined, 1);
            EXPECT_EQ(w, 0) << "present players come first";
        } else {
            EXPECT_EQ(s.nowplayernumber, static_cast<int16_t>(c.table.size()));
        }
    }
}

TEST_F(ServerLogin, FullTable) {
    struct Case {
        const char* name;
        const char* reply;
        bool redrawn;
    };
    for (Case c :
         {Case{"newcomer", "y", false}, Case{"p007", "p", true}, Case{"Server", "p", true}}) {
        kalvor_server::Server s(machine);
        for (int i = 0; i < kalvor_server::kMaxPlayers; ++i) {
            auto& p = s.playerdatas[i];
            set_name(p, "p" + std::to_string(1000 + i).substr(1));
            p.score = 100;
        }
        s.nowplayernumber = kalvor_server::kMaxPlayers;
        machine.text_background(0);
        machine.clear();
        int64_t offset = GetEnd();
        s.ifrepeatname(c.name);
        EXPECT_EQ(reply(offset, c.name), c.reply);
        EXPECT_EQ(s.nowplayernumber, kalvor_server::kMaxPlayers);
        EXPECT_EQ(machine.text(6, 6, 2) == "01", c.redrawn) << c.name;
    }
}

TEST_F(ServerLogin, SecondsLeftMayBeNegative) {
    // A deal that waited past its time for its first player answers with a negative count,
    // in the swap library's digit field; the console shows it as 0.
    struct Case {
        int32_t endtime_from_now;
        const char* reply;
        int32_t seconds;
    };
    const Case cases[] = {
        {1080, "q060", 60}, {17, "q000", 0},     {-17, "q000", 0},
        {-18, "q999", -1},  {-360, "q980", -20}, {-100000, "q500", -500},  // clamped
    };
    for (const Case& c : cases) {
        kalvor_server::Server s(machine);
        deal_ends_at(s, machine.ticks() + c.endtime_from_now);
        int64_t offset = GetEnd();
        s.ifrepeatname("alice");
        const std::string body = reply(offset, "alice");
        EXPECT_EQ(body, c.reply) << c.endtime_from_now;
        int16_t templ = 1;
        EXPECT_EQ(turnnumber(body.c_str(), &templ, 3), c.seconds);
    }
}

TEST_F(ServerLogin, RollCallStanding) {
    struct Case {
        std::vector<Entry> table;
        const char* name;
        int score, upper, lower, rank;
    };
    const std::vector<Entry> ordered = {{"a", 500}, {"b", 400}, {"c", 400}, {"d", 300}};
    // After a login present players come first: the searches follow the table as it is.
    const std::vector<Entry> mixed = {{"new", 100, 1}, {"a", 500}, {"b", 300}};
    const Case cases[] = {
        {ordered, "a", 500, 9999, 400, 1},
        {ordered, "b", 400, 500, 300, 2},
        {ordered, "c", 400, 500, 300, 2},  // equal scores share a rank
        {ordered, "d", 300, 400, 0, 4},
        {{{"solo", 100}}, "solo", 100, 9999, 0, 1},
        {mixed, "new", 100, 9999, 0, 1},
        {mixed, "b", 300, 500, 0, 3},
        {{{"top", 9999}, {"low", 0}}, "low", 0, 9999, 0, 2},
    };
    for (const Case& c : cases) {
        kalvor_server::Server s(machine);
        fill(s, c.table);
        int64_t offset = GetEnd();
        EXPECT_EQ(s.sendhisscore(c.name), 0);
        char want[64];
        std::snprintf(want, sizeof want, "h%05d%05d%05d%03d", c.score, c.upper, c.lower, c.rank);
        EXPECT_EQ(reply(offset, c.name), want) << c.name;
        const int16_t w = s.searchplayer(c.name);
        EXPECT_EQ(s.playerdatas[w].logined, 1);
        EXPECT_EQ(std::string(s.playerdatas[0].name), c.table[0].name) << "not sorted again";
    }
}

TEST_F(ServerLogin, RollCallFromStrangersAndTwice) {
    fill(server, {{"alice", 300}});
    int64_t offset = GetEnd();
    EXPECT_EQ(server.sendhisscore("Alice"), -1);
    EXPECT_EQ(reply(offset, "Alice"), "r");
    EXPECT_EQ(server.sendhisscore("alice"), 0);
    EXPECT_EQ(server.sendhisscore("alice"), 0);
    const std::vector<Record> twice = receive_all("alice", offset);
    ASSERT_EQ(twice.size(), 2u);
    EXPECT_EQ(twice[0].body, twice[1].body);
}

TEST_F(ServerLogin, ATakenNameIsFreeAgainOnceItsOwnerIsDropped) {
    say_at(200, "alice", "o");  // ends the first deal; alice is kept in the second
    say_at(260, "alice", "o");  // her program restarted: the name is still taken
    // The second deal ends at 255 + 1080 without her roll-call answer; she is dropped at the
    // start of the third, and her name can log in again.
    say_at(1400, "alice", "o");
    EXPECT_EQ(run(1600), 0);
    timeline.flush();
    // Nobody is left at the third deal's start: the broadcast carries no players.
    ASSERT_GE(timeline.of_kind('g').size(), 3u);
    EXPECT_EQ(timeline.of_kind('g')[2].body.substr(5), "00063");
    const auto alice = timeline.to("alice");
    ASSERT_EQ(alice.size(), 3u);
    EXPECT_EQ(alice[0].body[0], 'q');
    EXPECT_EQ(alice[1].body, "p");
    EXPECT_EQ(alice[2].body[0], 'q');
}

}  // namespace
}  // namespace servertest
