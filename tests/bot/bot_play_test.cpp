// SPDX-License-Identifier: GPL-2.0-or-later
// The bots against a server played by the test through the swap file.
#include <map>
#include <set>

#include "bot_fixture.h"
#include "swap/swap.h"

namespace {

// Exercises whole rooms by writing server records, advancing the clock and checking who sent what
// at which tick. Most tests start a room, log everybody in, note the tick as `dealt`, deal, and
// then look only at records from that tick on. Time is counted at 18 ticks a second, so the usual
// 63-second deal lasts 1134 ticks. Settings share one fixed seed, which keeps the bots' random
// choices repeatable. The last test builds its own rooms to control how the clock moves during a
// pass.
bot::BotSettings players(int count, double wrong_share = 0.0, int32_t chat_every = 0) {
    bot::BotSettings s;
    s.count = count;
    s.wrong_share = wrong_share;
    s.chat_every = chat_every;
    s.seed = 5;
    return s;
}

// A player who sent nothing has no entry, so the map's size is the number of different senders.
std::map<std::string, int> count_by_sender(const std::vector<SeenRecord>& records) {
    std::map<std::string, int> n;
    for (const SeenRecord& r : records) ++n[r.from];
    return n;
}

// Solvable as (13 - 7) * (8 - 4) = 24.
constexpr std::array<int, 4> kSolvable = {4, 7, 8, 13};
// Four ones reach at most 4, so the right answer is the claim that there is none.
constexpr std::array<int, 4> kNoAnswer = {1, 1, 1, 1};

TEST_F(BotRoomTest, EachPlayerAsksOnceToLogInUnderItsOwnName) {
    start(players(3));
    // The room already ran at the starting tick, so 17 more ticks complete the 18 over which first
    // logins are spread.
    advance(17);
    EXPECT_EQ(count_by_sender(to_server('o')),
              (std::map<std::string, int>{{"bot1", 1}, {"bot2", 1}, {"bot3", 1}}));
    log_everybody_in();
    advance(500);
    EXPECT_EQ(to_server('o').size(), 3u) << "an accepted player asks no more";
}

TEST_F(BotRoomTest, AnswersTheRollCallOfEveryDealWithinOnePoll) {
    start(players(3));
    log_everybody_in();
    for (int round = 0; round < 2; ++round) {
        const int32_t dealt = clock_.ticks();
        deal(kSolvable);
        advance(10);
        EXPECT_EQ(count_by_sender(to_server('e', dealt)).size(), 3u);
        for (const SeenRecord& e : to_server('e', dealt)) EXPECT_LE(e.tick - dealt, 10);
        // Longer than the 1134 ticks of the deal, so the second round starts after the first has
        // ended.
        advance(1200);
    }
    EXPECT_EQ(to_server('e').size(), 6u);
}

TEST_F(BotRoomTest, AnIdlePlayerWakesOnlyToPollEveryTenTicks) {
    start(players(1));
    log_everybody_in();
    const int before = wakes_;
    advance(1000);
    // With a wake every 10 ticks, any stretch of 1000 ticks holds exactly 100 of them, wherever
    // the polls fall.
    EXPECT_EQ(wakes_ - before, 100);
}

TEST_F(BotRoomTest, DealsFromAnyoneButTheServerAreIgnored) {
    start(players(2));
    log_everybody_in();
    Send("mallory", "ALL", deal_body(kSolvable, 2, {}, 63).c_str());
    // From the server an "r" makes a player log in again; from another sender it must leave bot1
    // playing.
    Send("mallory", "bot1", "r");
    advance(1200);
    EXPECT_TRUE(to_server('e').empty());
    EXPECT_TRUE(to_server('f').empty());
    EXPECT_TRUE(room_->players()[0].playing());
}

TEST_F(BotRoomTest, SendsOneRightAnswerPerDealWhileTheAnswerLineIsOpen) {
    start(players(4));
    log_everybody_in();
    for (const auto& numbers : {kSolvable, kNoAnswer}) {
        const int32_t dealt = clock_.ticks();
        // A full top three in front of the seconds field.
        Send("SERVER", "ALL",
             deal_body(numbers, 4, {{"bot1", 120}, {"bot2", 80}, {"bot3", 10}}, 63).c_str());
        // Runs 40 ticks past the deal's end, so an answer sent too late would be collected and
        // fail the upper bound of 1134 - 90 + 10 = 1054 ticks.
        advance(18 * 63 + 40);
        const auto answers = to_server('f', dealt);
        EXPECT_EQ(count_by_sender(answers).size(), 4u);
        EXPECT_EQ(answers.size(), 4u);
        for (const SeenRecord& a : answers) {
            EXPECT_TRUE(judged_right(a.body, numbers)) << a.body;
            EXPECT_GE(a.tick - dealt, 18);
            // The line closes 90 ticks before the deal's end as the player saw it, one poll late.
            EXPECT_LE(a.tick - dealt, 18 * 63 - 90 + 10) << "after the answer line closed";
        }
    }
    // Records are kept in the order they were collected, so the last one belongs to the deal
    // without a solution.
    EXPECT_EQ(to_server('f').back().body, "fi");
}

TEST_F(BotRoomTest, AShortDealLeavesNoTimeToAnswer) {
    start(players(2));
    log_everybody_in();
    deal(kSolvable, 5);  // 90 ticks: the answer line closes at once
    advance(300);
    // The roll call does not depend on the answer line: both players report in although neither
    // can answer.
    EXPECT_EQ(to_server('e').size(), 2u);
    EXPECT_TRUE(to_server('f').empty());
}

struct ShareCase {
    double share;
    int min_wrong, max_wrong;  // of 60 answers
};

class WrongShare : public BotRoomTest, public ::testing::WithParamInterface<ShareCase> {};

// 20 players answer 3 deals, giving the 60 answers the limits refer to. At a share of 0.5 about 30
// are expected, and 18 to 42 allows 12 either way, roughly three standard deviations for
// independent choices.
TEST_P(WrongShare, AnswersWrongAtTheShareAsked) {
    start(players(20, GetParam().share));
    log_everybody_in();
    int wrong = 0;
    std::set<std::string> kinds;
    for (const auto& numbers : {kSolvable, kNoAnswer, kSolvable}) {
        const int32_t dealt = clock_.ticks();
        deal(numbers);
        advance(18 * 63);
        for (const SeenRecord& a : to_server('f', dealt)) {
            const std::string verdict = judged(a.body, numbers);
            if (verdict == "right") continue;
            ++wrong;
            kinds.insert(verdict);
        }
    }
    EXPECT_EQ(to_server('f').size(), 60u);
    EXPECT_GE(wrong, GetParam().min_wrong);
    EXPECT_LE(wrong, GetParam().max_wrong);
    // Only with all 60 answers wrong are there enough to expect each kind: claim, broken, numbers
    // and value.
    if (GetParam().share == 1.0) {
        EXPECT_EQ(kinds.size(), 4u)
            << "wrong answers of every kind " << ::testing::PrintToString(kinds);
    }
}

INSTANTIATE_TEST_SUITE_P(Shares, WrongShare,
                         ::testing::Values(ShareCase{0.0, 0, 0}, ShareCase{1.0, 60, 60},
                                           ShareCase{0.5, 18, 42}));

TEST_F(BotRoomTest, ChatsAtMostOnceEvery50Ticks) {
    start(players(3, 0.0, 1));  // each player would chat at every tick
    log_everybody_in();
    deal(kSolvable);
    advance(2000);
    std::map<std::string, std::vector<int32_t>> when;
    for (const SeenRecord& s : chat()) {
        EXPECT_LE(s.body.size(), 49u);
        when[s.from].push_back(s.tick);
    }
    ASSERT_EQ(when.size(), 3u);
    for (const auto& [name, ticks] : when) {
        // At one message every 51 ticks, 2000 ticks have room for about 39, so 30 shows that the
        // pause is not much longer than it has to be.
        EXPECT_GE(ticks.size(), 30u) << name;
        for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], 51) << name;
    }
}

TEST_F(BotRoomTest, ChatsOnlyWhenAsked) {
    start(players(2));
    log_everybody_in();
    deal(kSolvable);
    advance(3000);
    EXPECT_TRUE(chat().empty());
}

TEST_F(BotRoomTest, LogsInAfreshWhenTheServerHasForgottenIt) {
    start(players(2));
    log_everybody_in();
    deal(kSolvable);
    advance(20);
    // "r" ends the poll; what lies behind it, and what was written before the new login, goes
    // unread: neither the deal nor the stale refusal.
    Send("SERVER", "bot1", "r");
    deal(kNoAnswer);
    Send("SERVER", "bot1", "p");
    // Taken after the sends but at the same tick, so everything bot1 does in response counts as
    // later.
    const int32_t forgotten = clock_.ticks();
    advance(10);
    EXPECT_FALSE(room_->players()[0].playing());
    EXPECT_TRUE(room_->players()[1].playing());
    advance_until_sent('o', "bot1", forgotten);
    EXPECT_EQ(to_server('o', forgotten).size(), 1u);
    Send("SERVER", "bot1", "q050");
    advance(40);
    EXPECT_TRUE(room_->players()[0].playing());
    // bot1 was logged out when the second deal was read, so only bot2 answers its roll call.
    EXPECT_EQ(count_by_sender(to_server('e', forgotten)),
              (std::map<std::string, int>{{"bot2", 1}}));

    // A new deal shows that bot1 takes part again after its second login.
    const int32_t dealt = clock_.ticks();
    deal(kSolvable);
    advance(20);
    EXPECT_EQ(count_by_sender(to_server('e', dealt)).size(), 2u);
}

TEST_F(BotRoomTest, RetriesARefusedOrUnansweredLogin) {
    start(players(3));
    advance(18);
    Send("SERVER", "bot1", "p");
    Send("SERVER", "bot2", "y");
    Send("mallory", "bot3", "q063");  // not the server's verdict: bot3 hears nothing
    // The wait is measured from bot3's own request, because the players ask at different ticks.
    const int32_t asked = to_server('o')[2].tick;
    ASSERT_EQ(to_server('o')[2].from, "bot3");
    advance_to(asked + 71);
    EXPECT_EQ(count_by_sender(to_server('o'))["bot3"], 1) << "no giving up before 72 ticks";
    // Leaves time for bot3 to give up after 72 ticks and ask once more, but not for a third
    // request.
    advance_to(asked + 220);
    auto asks = count_by_sender(to_server('o'));
    EXPECT_GE(asks["bot1"], 2);
    EXPECT_GE(asks["bot2"], 2);
    EXPECT_EQ(asks["bot3"], 2);
    for (const bot::BotPlayer& p : room_->players()) EXPECT_FALSE(p.playing());
    room_->finish();
    // With no deal to report, finish still prints a line. At least six logins were asked for, yet
    // it says 3 dropped, one for each player.
    EXPECT_EQ(lines_.str(), "no deal seen: dropped 3\n");
}

TEST_F(BotRoomTest, PrintsOneLinePerDeal) {
    start(players(3));
    log_everybody_in();
    const int32_t dealt = clock_.ticks();
    deal(kSolvable);
    advance(20);
    // Each player meets a different fate in this deal: bot1 is told it was right, bot2 that it was
    // wrong, and bot3 is forgotten. This gives the 1, 1, 1 in the printed line.
    Send("SERVER", "bot1", "k050001000");
    Send("SERVER", "bot2", "ln0004810");
    Send("SERVER", "bot3", "r");
    const int32_t forgotten = clock_.ticks();
    advance_until_sent('o', "bot3", forgotten);
    // bot3 has to be back in before the second deal, or that deal's line could not say "in 3".
    Send("SERVER", "bot3", "q040");
    // Counted from the deal and not from now, because the wait for bot3's login took a varying
    // number of ticks.
    advance_to(dealt + 18 * 63);
    deal({4, 4, 4, 4});
    advance(10);
    EXPECT_EQ(lines_.str(), "") << "the line waits until every player has read past the deal";
    advance(20);
    const std::string first = "deal 1 (4 7 8 13): in 3, right 1, wrong 1, dropped 1\n";
    EXPECT_EQ(lines_.str(), first);
    // The second deal is still running, so its line comes only from finish.
    room_->finish();
    EXPECT_EQ(lines_.str(), first + "deal 2 (4 4 4 4): in 3, right 0, wrong 0, dropped 0\n");
}

TEST_F(BotRoomTest, SurvivesForgedDealBodies) {
    start(players(1));
    log_everybody_in();
    // The literals are split because a hex escape takes in every hex digit that follows: "\xf8"
    // joined to "3bob" would read 3 and b as part of the escape.
    for (const std::string body : {"g", "g\xff\xff\xff\xff\xff\xff", "g0000",
                                   "g1234"
                                   "5"
                                   "9",
                                   "g===="
                                   "\xf8"
                                   "3bob",
                                   "g1111"
                                   "00"
                                   "999"}) {
        SCOPED_TRACE(body);
        const int32_t dealt = clock_.ticks();
        Send("SERVER", "ALL", body.c_str());
        // 1800 ticks outlast an ordinary 1134-tick deal, and each body is then counted on its own
        // from `dealt`.
        advance(18 * 100);
        EXPECT_EQ(to_server('e', dealt).size(), 1u);
        EXPECT_LE(to_server('f', dealt).size(), 1u);
    }
}

// A clock that moves on a tick at every look: a room on it always runs late, as one flooded with
// records, or with many players on a slow share, does.
class RunningLateClock final : public platform::Clock {
public:
    explicit RunningLateClock(int32_t from) : now_(from) {}
    // Returns the current tick and then moves on, so no two looks see the same time.
    int32_t ticks() override { return now_++; }

private:
    int32_t now_;
};

// A pass that runs late asks after every player whether to stop and ends there; one on time
// never asks (an idle room makes no extra calls).
TEST_F(BotRoomTest, APassRunningLateEndsWhenAskedToStop) {
    struct Case {
        const char* what;
        bool late;
        int stop_at_ask;  // the ask answered "stop"; 0: never
        int asks, logins;
    };
    // In the late cases asks equal logins: a player is run first and the question comes after it,
    // so stopping at the fifth ask leaves five logins sent.
    for (const Case c :
         {Case{"late, stop at the first ask", true, 1, 1, 1},
          Case{"late, stop at the fifth ask", true, 5, 5, 5},
          Case{"late, never stopped", true, 0, 200, 200}, Case{"on time", false, 1, 0, 200}}) {
        SCOPED_TRACE(c.what);
        // The swap file still holds the logins of earlier cases, so counting starts at its present
        // end.
        const int64_t from = GetEnd();
        RunningLateClock late(0);
        platform::FakeClock on_time;
        platform::Clock& clock = c.late ? static_cast<platform::Clock&>(late) : on_time;
        // The room is built while the clock is near 0, which places the first logins in the first
        // 18 ticks. It sees the clock through the reference, so the jump to 100 below makes all
        // 200 due in one pass.
        bot::BotRoom room(clock, players(200), lines_);
        // Every first login is due (they are spread over the first 18 ticks).
        if (c.late) late = RunningLateClock(100);
        on_time.set(100);
        int asks = 0;
        // The count is raised before the comparison and so starts at 1; a stop_at_ask of 0 never
        // matches.
        room.run_due([&] { return ++asks == c.stop_at_ask; });
        EXPECT_EQ(asks, c.asks);
        int64_t place = from;
        char sender[11];
        char body[101];
        int logins = 0;
        while (Receive(sender, "SERVER", body, &place) == 1) logins += body[0] == 'o';
        EXPECT_EQ(logins, c.logins);
    }
}

}  // namespace
