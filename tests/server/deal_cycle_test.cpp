// SPDX-License-Identifier: GPL-2.0-or-later
// The deal cycle on the fake clock: polls, the answering time, pauses, early end, the waiting
// deal, the drop of absent players, the deal counter, leaving with Alt+X.
#include <cstdio>
#include <filesystem>

#include "arith/answer24.h"
#include "platform/pc/ticks.h"
#include "swap/swap.h"
#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using ServerDealCycle = ServerGame;

// With the question answered at tick 0, the probe's 5 seconds end in tick 91: the first deal
// starts there and runs to 91 + 1080; the swap file is polled at 91, 101, 111, ...
constexpr int32_t kFirstDeal = 91;

std::string name_field(const std::string& name) {
    std::string field = name;
    field.resize(10, '\xFF');
    return field;
}

TEST_F(ServerDealCycle, NobodyOnlineTheDealWaitsWithoutSpinning) {
    std::string shown;
    machine.at_tick(2000, [&] { shown = machine.text(57, 4, 14); });
    EXPECT_EQ(run(3000), 0);
    timeline.flush();

    ASSERT_EQ(timeline.of_kind('g').size(), 1u);
    const Record deal = timeline.of_kind('g')[0];
    EXPECT_EQ(deal.tick, kFirstDeal);
    EXPECT_EQ(deal.to, "ALL");
    // No players, no top entries, 60 seconds left plus 3: ten bytes.
    EXPECT_EQ(deal.body.substr(5), "00063");
    EXPECT_TRUE(timeline.of_kind('v').empty());
    EXPECT_EQ(shown, "Limit Time:  0");  // past its time, never negative
    // It sleeps from one thing due to the next: a poll at 101, 111, ..., 2991 and a redraw of
    // the time display at 100, 110, ..., 1160, where it shows 0 (the deal's time ends at 1171);
    // after that the redraw would draw the same and wakes nobody; Alt+X comes at 3000.
    int due = 1;
    for (int32_t t = kFirstDeal + 1; t < 3000; ++t) {
        due += t % 10 == 1 || (t % 10 == 0 && t <= 1160);
    }
    EXPECT_EQ(due, 398);
    EXPECT_EQ(machine.idle_calls(), due);
}

TEST_F(ServerDealCycle, OneDealAfterAnotherOnTheClock) {
    say_at(200, "alice", "o");  // ends the waiting deal at the poll of 201
    say_at(260, "alice", "e");  // roll call of the second deal, answered at the poll of 265
    machine.at_tick(300, [&] {  // a right answer: the only player has answered, the deal ends
        say("alice", ("fj" + solution(timeline.last_deal()->body)).c_str());
    });
    say_at(320, "bob", "o");  // written during the pause, answered by its poll of 325
    // Nobody answers the third deal's roll call: it runs its full time; both are dropped (bob
    // logged in before it, in the pause, and was kept for it).
    EXPECT_EQ(run(1700), 0);
    timeline.flush();

    const auto deals = timeline.of_kind('g');
    const auto ends = timeline.of_kind('v');
    ASSERT_EQ(deals.size(), 4u);
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(deals[0].tick, kFirstDeal);
    EXPECT_EQ(ends[0].tick, 201);
    EXPECT_EQ(deals[1].tick, 255);  // 3 seconds: 54.6 ticks
    EXPECT_EQ(ends[1].tick, 305);   // early end
    EXPECT_EQ(deals[2].tick, 359);
    EXPECT_EQ(ends[2].tick, 359 + 1080);  // answering time ran out
    EXPECT_EQ(deals[3].tick, 1439 + 54);
    EXPECT_EQ(machine.sleeps(), (std::vector<int>{5, 3, 3, 3}));

    // Every deal end shows the solver's expression for that deal.
    for (size_t i = 0; i < ends.size(); ++i) {
        EXPECT_EQ(ends[i].body, "v" + solution(deals[i].body)) << i;
    }

    const auto alice = timeline.to("alice");
    ASSERT_EQ(alice.size(), 3u);
    EXPECT_EQ(alice[0].body, "q" + digits((1171 - 201) / 18, 3));
    EXPECT_EQ(alice[0].tick, 201);
    EXPECT_EQ(alice[1].body, "h001000999900000001");
    EXPECT_EQ(alice[1].tick, 265);
    EXPECT_EQ(alice[2].body, "k050001000");
    EXPECT_EQ(alice[2].tick, 305);
    const auto bob = timeline.to("bob");
    ASSERT_EQ(bob.size(), 1u);
    EXPECT_EQ(bob[0].body, "q056");  // (1335 - 325) / 18: the ended deal's time, as in a deal
    EXPECT_EQ(bob[0].tick, 325);

    // The broadcasts carry the table after the drop, in score order.
    EXPECT_EQ(deals[1].body.substr(5), "11" + name_field("alice") + "00100" + "063");
    EXPECT_EQ(deals[2].body.substr(5),
              "22" + name_field("alice") + "00150" + name_field("bob") + "00100" + "063");
    EXPECT_EQ(deals[3].body.substr(5), "00063");
}

TEST_F(ServerDealCycle, EveryRecordWaitingIsHandledAtTheNextPoll) {
    say_at(200, "alice", "o");
    // Three records at once in the second deal: all are handled at its next poll, in order.
    machine.at_tick(258, [] {
        say("alice", "e");
        say("bob", "o");
        say("carol", "o");
    });
    // An answer of a player who logged in during the deal counts toward its end.
    say_at(290, "carol", "fj99+99+99+99");
    EXPECT_EQ(run(600), 0);
    timeline.flush();

    struct Case {
        const char* name;
        char kind;
        int32_t tick;
    };
    for (Case c : {Case{"alice", 'h', 265}, Case{"bob", 'q', 265}, Case{"carol", 'q', 265},
                   Case{"carol", 'l', 295}}) {
        bool found = false;
        for (const Record& r : timeline.to(c.name)) {
            if (r.body[0] == c.kind) {
                EXPECT_EQ(r.tick, c.tick) << c.name << " " << c.kind;
                found = true;
            }
        }
        EXPECT_TRUE(found) << c.name << " " << c.kind;
    }
    const auto ends = timeline.of_kind('v');
    ASSERT_GE(ends.size(), 2u);
    EXPECT_EQ(ends[1].tick, 295);
    // All three showed up, so all three are kept.
    const auto deals = timeline.of_kind('g');
    ASSERT_GE(deals.size(), 3u);
    EXPECT_EQ(deals[2].body[5], '3');
    EXPECT_EQ(deals[2].body[6], '3');
}

TEST_F(ServerDealCycle, TimeDisplayChangesOnlyOnTicksThatAreMultiplesOfTen) {
    std::vector<std::string> shown;  // after the passes of each tick from the first deal on
    for (int32_t t = kFirstDeal + 1; t <= 400; ++t) {
        machine.at_tick(t, [&] { shown.push_back(machine.text(57, 4, 14)); });
    }
    EXPECT_EQ(run(400), 0);
    ASSERT_EQ(shown.size(), static_cast<size_t>(400 - kFirstDeal));
    for (int32_t t = kFirstDeal; t < 400; ++t) {
        std::string want(14, ' ');
        if (t >= 100) {
            char text[32];
            std::snprintf(text, sizeof text, "Limit Time:%3d", (1171 - t / 10 * 10) / 18);
            want = text;
        }
        EXPECT_EQ(shown[static_cast<size_t>(t - kFirstDeal)], want) << "tick " << t;
    }
}

TEST_F(ServerDealCycle, AFloodLeavesTheClockTheKeysAndTheDealsEndOnTime) {
    // A slow machine: every question to the clock or the keyboard takes 1/32 of a tick, so a
    // poll that handles records lets the ticks move on. Shortly before the second deal's end,
    // 4000 roll-call answers from strangers arrive at once. Each poll gives way at the next tick
    // that is a multiple of 10 (the time display's), at the deal's end and to a key; after the
    // display or the key it goes on at once, after the deal's end the rest waits, in order.
    constexpr int kFlood = 4000;
    say_at(200, "alice", "o");  // ends the waiting deal at 201; the second runs 255 to 1335
    machine.at_tick(250, [&] { machine.set_cycles_per_question(ticks::kTimerCyclesPerTick / 32); });
    machine.at_tick(1200, [] {
        for (int i = 0; i < kFlood; ++i) say(("x" + std::to_string(i)).c_str(), "e");
    });
    std::vector<std::pair<int32_t, std::string>> shown;  // each redraw tick and what it showed
    for (int32_t t = 1211; t <= 1331; t += 10) {
        machine.at_tick(t, [&, t] { shown.emplace_back(t - 1, machine.text(57, 4, 14)); });
    }
    EXPECT_EQ(run(1405), 0);  // Alt+X in the middle of a poll
    EXPECT_EQ(machine.ticks(), 1405);
    timeline.flush();

    const auto ends = timeline.of_kind('v');
    ASSERT_EQ(ends.size(), 2u);
    EXPECT_EQ(ends[1].tick, 1335);
    ASSERT_EQ(shown.size(), 13u);
    for (const auto& [tick, text] : shown) {
        char want[32];
        std::snprintf(want, sizeof want, "Limit Time:%3d", (1335 - tick) / 18);
        EXPECT_EQ(text, want) << "tick " << tick;
    }
    // Answered in the order written, a poll at a time: each poll's replies lie between the tick
    // it began in and the next multiple of 10, and the next poll begins right after the redraw
    // (a poll that gave way waiting 10 ticks more kept the answers waiting for seconds).
    int answered = 0;
    int32_t giveway = -1;
    int32_t last = -1;
    for (const Record& r : timeline.records) {
        if (r.body != "r") continue;
        EXPECT_EQ(r.to, "x" + std::to_string(answered)) << "in file order";
        ++answered;
        if (r.tick > giveway) giveway = (r.tick / 10 + 1) * 10;  // a new poll
        EXPECT_LE(r.tick, giveway);
        if (last >= 0 && r.tick < 1335) {
            EXPECT_LE(r.tick - last, 1) << "tick " << r.tick;
        }
        last = r.tick;
        EXPECT_TRUE(r.tick <= 1335 || r.tick >= 1335 + 54) << "nothing handled in the pause";
    }
    EXPECT_GT(answered, 200);
    EXPECT_LT(answered, kFlood) << "the flood outlasts the polls";
}

TEST_F(ServerDealCycle, OnlyAltXLeaves) {
    struct Case {
        std::vector<int> keys;
        int32_t ends_at;
    };
    const Case cases[] = {
        {{0, pc::kAltX}, 200},
        {{'-'}, 500},                           // the byte of Alt+X's scan code, without the 0
        {{pc::kEsc}, 500},                      // Esc does nothing while dealing
        {{0, pc::kAltLetter['z' - 'a']}, 500},  // Alt+Z
        {{'x', 'q', pc::kEnter}, 500},
    };
    int n = 0;
    for (const Case& c : cases) {
        const std::string dir = "case" + std::to_string(n++);
        std::filesystem::create_directory(dir);
        std::filesystem::current_path(dir);
        platform::FakeServerMachine m;
        kalvor_server::Server s(m);
        m.press({'n'});
        m.at_tick(200, [&m, &c] {
            for (int k : c.keys) m.press({k});
        });
        m.press_at(500, {0, pc::kAltX});
        EXPECT_EQ(s.run(), 0);
        EXPECT_EQ(m.ticks(), c.ends_at) << c.keys.back();
        EXPECT_FALSE(m.key_waiting());
        std::filesystem::current_path("..");
    }
}

TEST_F(ServerDealCycle, AnswerWaitingThroughThePauseIsJudgedInTheNextDeal) {
    say_at(200, "alice", "o");
    say_at(220, "alice", "fj99+99+99+99");  // during the pause after the first deal
    EXPECT_EQ(run(400), 0);
    timeline.flush();
    const auto alice = timeline.to("alice");
    ASSERT_EQ(alice.size(), 2u);
    EXPECT_EQ(alice[1].body, "lu10");
    EXPECT_EQ(alice[1].tick, 255);  // the first poll of the second deal, which it ends
    EXPECT_EQ(timeline.of_kind('v')[1].tick, 255);
}

TEST_F(ServerDealCycle, LoginsAndProbesInThePauseAreAnsweredWithinAPoll) {
    say_at(200, "alice", "o");  // ends the waiting deal at 201; the pause runs to 255
    std::vector<int32_t> written;
    for (int32_t t = 202; t < 255; t += 4) {
        say_at(t, "p" + std::to_string(t), "o");
        written.push_back(t);
    }
    say_at(226, "alice", "e");    // a roll call: held for the next deal
    say_at(230, "$$$$$$$", "w");  // a starting server's probe
    EXPECT_EQ(run(400), 0);
    timeline.flush();

    // The pause polls at 201, 211, ..., 251 and lasts as long as before.
    ASSERT_GE(timeline.of_kind('g').size(), 2u);
    EXPECT_EQ(timeline.of_kind('g')[1].tick, 255);
    EXPECT_EQ(machine.sleeps(), (std::vector<int>{5, 3}));
    for (int32_t t : written) {
        const auto replies = timeline.to("p" + std::to_string(t));
        ASSERT_EQ(replies.size(), 1u) << t;
        EXPECT_EQ(replies[0].body[0], 'q') << t;
        // The next poll; behind the pause's last, the new deal's first.
        EXPECT_EQ(replies[0].tick, t <= 251 ? ((t - 1) / 10 + 1) * 10 + 1 : 255) << t;
    }
    const auto probe = timeline.to("$$$$$$$");
    ASSERT_EQ(probe.size(), 1u);
    EXPECT_EQ(probe[0].body, "x");
    EXPECT_EQ(probe[0].tick, 231);
    // The roll call counts in the deal it is handled in, at that deal's first poll, as before.
    const auto alice = timeline.to("alice");
    ASSERT_EQ(alice.size(), 2u);
    EXPECT_EQ(alice[1].body[0], 'h');
    EXPECT_EQ(alice[1].tick, 255);
    // Everybody who logged in before it, in the pause too, is in the next deal: all but the
    // last.
    EXPECT_EQ(static_cast<unsigned char>(timeline.of_kind('g')[1].body[5]) - '0',
              static_cast<int>(written.size()));
}

TEST_F(ServerDealCycle, RecordsNoReplyCanBeSentToAreDropped) {
    // A sender with a comma could never be answered; whatever the kind, nothing is sent back.
    machine.at_tick(150, [] {
        for (const char* body : {"o", "e", "fi", "w"}) {
            append_raw(std::string("\x01\x02") + "x,y\x03SERVER\x04" + body + "\x05");
        }
        say("alice", "o");
    });
    EXPECT_EQ(run(400), 0);
    timeline.flush();
    // The four odd records are read at the poll of 151 with alice's login behind them.
    std::vector<std::string> recipients;
    for (const Record& r : timeline.records) recipients.push_back(r.to);
    EXPECT_EQ(recipients, (std::vector<std::string>{"SERVER", "ALL", "alice", "ALL", "ALL"}));
    ASSERT_EQ(timeline.to("alice").size(), 1u);
    EXPECT_EQ(timeline.to("alice")[0].tick, 151);
}

TEST_F(ServerDealCycle, DealNumberStopsAt999) {
    answer_question('y');
    server.nowstate.count = 997;
    for (int16_t want : {998, 999, 999, 999}) {
        server.makestate();
        EXPECT_EQ(server.nowstate.count, want);
    }
    server.p_number();
    EXPECT_EQ(machine.text(26, 4, 11), " PLAY 999 :");
}

TEST_F(ServerDealCycle, DealsWithoutSolutionOnlyWhenAllowed) {
    // Allowed: the first draw stands, four values of the generator, solvable or not.
    answer_question('y');
    platform::Random same;
    int unsolvable = 0;
    for (int deal = 0; deal < 300; ++deal) {
        server.makestate();
        for (int i = 0; i < 4; ++i) EXPECT_EQ(server.nowstate.num[i], same.next() % 13 + 1);
        unsolvable += server.nowstate.haveanswer == 0;
    }
    EXPECT_GT(unsolvable, 0);
    server.nowstate.haveanswer = 0;
    server.send_possibleanswer();
    int64_t offset = 0;
    EXPECT_EQ(read_records(offset).back().body, "vNo Answer");

    // Not allowed: every deal has a solution, and it is the one shown at its end.
    answer_question('n');
    for (int deal = 0; deal < 300; ++deal) {
        server.makestate();
        ASSERT_EQ(server.nowstate.haveanswer, 1);
        float ok[4];
        for (int i = 0; i < 4; ++i) ok[i] = server.nowstate.num[i];
        char f[100];
        ASSERT_EQ(answer24(ok, f), 1);
        EXPECT_STREQ(server.nowstate.possibleanswer, f);
    }
}

TEST_F(ServerDealCycle, DropsThePlayersNotSeenInTheDealThatEnded) {
    struct Entry {
        const char* name;
        int16_t score;
        int16_t logined;
    };
    struct Case {
        std::vector<Entry> before;
        std::vector<std::string> kept;
    };
    const Case cases[] = {
        {{}, {}},
        {{{"a", 300, 0}}, {}},
        {{{"a", 300, 1}}, {"a"}},
        {{{"a", 300, 0}, {"b", 200, 1}, {"c", 500, 1}, {"d", 900, 0}}, {"c", "b"}},
        {{{"a", 100, 1}, {"b", 200, 1}, {"c", 300, 1}}, {"c", "b", "a"}},
    };
    for (const Case& c : cases) {
        kalvor_server::Server s(machine);
        for (const Entry& e : c.before) {
            auto& p = s.playerdatas[s.nowplayernumber++];
            set_name(p, e.name);
            p.score = e.score;
            p.logined = e.logined;
        }
        s.nowstate.finishedplayernumber = 7;
        s.nowstate.rightplayernumber = 3;
        s.playernotlogin();
        std::vector<std::string> kept;
        for (int i = 0; i < s.nowplayernumber; ++i) {
            kept.push_back(s.playerdatas[i].name);
            EXPECT_EQ(s.playerdatas[i].logined, 0);
        }
        EXPECT_EQ(kept, c.kept);
        EXPECT_EQ(s.nowstate.thisplayernumber, s.nowplayernumber);
        EXPECT_EQ(s.nowstate.finishedplayernumber, 0);
        EXPECT_EQ(s.nowstate.rightplayernumber, 0);
    }
}

TEST_F(ServerDealCycle, BroadcastOfAFullTable) {
    // 200 players travel as the byte 0xF8; the top three in table order with their names.
    for (int i = 0; i < kalvor_server::kMaxPlayers; ++i) {
        auto& p = server.playerdatas[i];
        set_name(p, "p" + std::to_string(1000 + i).substr(1));
        p.score = static_cast<int16_t>(9000 - i);
    }
    server.nowplayernumber = kalvor_server::kMaxPlayers;
    deal(server, 1, {3, 10, 12, 13}, machine.ticks() + 1080 - 18);  // 59 seconds left
    server.send_number_and_top3();
    int64_t offset = 0;
    const Record r = read_records(offset).at(0);
    EXPECT_EQ(r.body, std::string("g3:<=\xF8") + "3" + name_field("p000") + "09000" +
                          name_field("p001") + "08999" + name_field("p002") + "08998" + "062");
}

}  // namespace
}  // namespace servertest
