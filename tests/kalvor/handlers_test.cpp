// SPDX-License-Identifier: GPL-2.0-or-later
// The playing loop's records: deals and the roll call, standing, verdicts, the possible answer,
// chat and the lost line; who may send them; bodies that end early; the poll and redraw timers.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/pc/ticks.h"
#include "platform/random.h"
#include "swap/swap.h"
#include "tests/kalvor/client_test_support.h"

namespace clienttest {
namespace {

using platform::ToneChange;

class Playing : public ClientGame {
protected:
    void SetUp() override {
        ClientGame::SetUp();
        logged_in();
    }
};

TEST_F(Playing, DealIsStoredAnsweredAndAnnounced) {
    // Polls at 0 and 10: the deal written at 5 is read at 10.
    say_at(5, "ALL",
           deal_body({3, 10, 12, 13}, 200, {{"bob", 120}, {"alice", 100}, {"carolinede", 90}}, 62));
    play_until(40);

    EXPECT_EQ(client.nowstate.num[0], 3);
    EXPECT_EQ(client.nowstate.num[1], 10);
    EXPECT_EQ(client.nowstate.num[2], 12);
    EXPECT_EQ(client.nowstate.num[3], 13);
    EXPECT_EQ(client.nowstate.nowplayernumber, 200);  // the byte 0xF8
    ASSERT_EQ(client.nowtop3_topn, 3);
    EXPECT_STREQ(client.nowtop3[0].name, "bob");
    EXPECT_EQ(client.nowtop3[0].score, 120);
    EXPECT_STREQ(client.nowtop3[2].name, "carolinede");  // ten bytes, no 0xFF
    EXPECT_EQ(client.nowtop3[2].score, 90);
    EXPECT_EQ(client.nowstate.starttime, 10);
    EXPECT_EQ(client.nowstate.endtime, 10 + 18 * 62);
    EXPECT_EQ(client.nowstate.hidepossibleanswer, 0);
    EXPECT_EQ(client.doing, kalvor_client::Phase::kAnswering);
    EXPECT_EQ(dialog_tail(4),
              (std::vector<std::string>{// The generator is never seeded: its first number is 16838.
                                        "", "Attention! The four numbers here:", " 3 10 12 13",
                                        "Give the answer, please..."}));
    EXPECT_EQ(client.dialogstate[12].color, pc::kYellow);
    EXPECT_EQ(client.dialogstate[11].color, pc::kLightGreen);
    // Tune 1 right after the deal is read.
    EXPECT_EQ(machine.tones(), (std::vector<ToneChange>{{400, 10}, {600, 12}, {700, 14}, {0, 16}}));
    EXPECT_TRUE(shows_text(machine.frame(), 510, 330, "200 online", pc::kLightRed));
}

TEST_F(Playing, EveryDealIsAnsweredAtOnceWithTheRollCall) {
    // As soon after each other as a real server deals: 3 seconds' pause, and a poll.
    say_at(5, "ALL", deal_body({1, 2, 3, 4}, 1, {{"alice", 0}}, 62));
    say_at(70, "ALL", deal_body({5, 6, 7, 8}, 1, {{"alice", 0}}, 62));
    play_until(100);
    int64_t offset = 0;
    std::vector<std::string> order;
    for (const Record& r : read_records(offset))
        order.push_back(r.from + ">" + r.to + ":" + r.body.substr(0, 1));
    EXPECT_EQ(order, (std::vector<std::string>{"SERVER>ALL:g", "alice>SERVER:e", "SERVER>ALL:g",
                                               "alice>SERVER:e"}));
}

// Deal records closer together than a server deals are one burst: the first is announced with
// the tune and answered; the others only show their numbers, and the last one's stand.
TEST_F(Playing, AFloodOfDealsIsOneDeal) {
    machine.at_tick(5, [] {
        for (int i = 0; i < 1000; ++i) {
            const int n = i % 13 + 1;
            Send("SERVER", "ALL", deal_body({n, n, n, n}, 1 + i % 200, {}, 62).c_str());
        }
    });
    machine.type_at(12, "7");
    play_until(60);
    int64_t offset = 0;
    int deals = 0;
    for (const Record& r : read_records(offset)) deals += r.body[0] == 'g';
    EXPECT_EQ(deals, 1000);
    EXPECT_EQ(sent_by("alice").size(), 1u);  // one roll-call answer
    EXPECT_EQ(machine.tones(), (std::vector<ToneChange>{{400, 10}, {600, 12}, {700, 14}, {0, 16}}));
    EXPECT_EQ(client.nowstate.num[0], 999 % 13 + 1);
    EXPECT_EQ(client.nowstate.nowplayernumber, 1 + 999 % 200);
    EXPECT_EQ(client.doing, kalvor_client::Phase::kAnswering);
    EXPECT_EQ(dialog_tail(2),
              (std::vector<std::string>{" 12 12 12 12", "Give the answer, please..."}));
    EXPECT_STREQ(client.keystate.answer, "7");  // the keys never froze
}

// Two deals, the second written `after` ticks after the first (read at 10): from the end of the
// burst on, each deal has its tune and its roll-call answer.
struct TwoDeals {
    int32_t after;
    size_t announced;
};

class DealSpacing : public Playing, public ::testing::WithParamInterface<TwoDeals> {};

TEST_P(DealSpacing, OneTuneAndOneRollCallAnswerPerBurst) {
    const TwoDeals& c = GetParam();
    say_at(5, "ALL", deal_body({1, 2, 3, 4}, 1, {}, 62));
    say_at(5 + c.after, "ALL", deal_body({5, 6, 7, 8}, 1, {}, 62));
    play_until(5 + c.after + 40);
    EXPECT_EQ(machine.tones().size(), 4 * c.announced);
    EXPECT_EQ(sent_by("alice").size(), c.announced);
    EXPECT_EQ(client.nowstate.num[0], 5);  // the later deal's numbers stand
    EXPECT_EQ(dialog_tail(2), (std::vector<std::string>{" 5 6 7 8", "Give the answer, please..."}));
}

INSTANTIATE_TEST_SUITE_P(
    Playing, DealSpacing,
    ::testing::Values(TwoDeals{0, 1},                       // written together
                      TwoDeals{ticks::kDealBurst - 10, 1},  // read within the burst
                      TwoDeals{ticks::kDealBurst + 10, 2},  // read after it
                      TwoDeals{ticks::kDealPause, 2}),      // a real server's fastest
    [](const auto& param_info) { return "After" + std::to_string(param_info.param.after); });

TEST_F(Playing, DealSwitchesFinishingBackToAnswering) {
    // Logged in with 72 ticks left: the finishing rule at the loop's first pass, before the deal.
    logged_in(4);
    std::optional<kalvor_client::Phase> before;
    machine.at_tick(5, [&] { before = client.doing; });
    say_at(5, "ALL", deal_body({1, 2, 3, 4}, 1, {}, 62));
    play_until(20);
    EXPECT_EQ(before, kalvor_client::Phase::kFinishing);
    EXPECT_EQ(client.doing, kalvor_client::Phase::kAnswering);
    EXPECT_EQ(machine.frame().pixel(455, 270), pc::kMagenta);  // the answer indicator
}

TEST_F(Playing, StandingFillsTheScorePanel) {
    say_at(5, "alice", "h" + digits(120, 5) + digits(9999, 5) + digits(0, 5) + digits(123, 3));
    play_until(20);
    EXPECT_EQ(client.nowstate.myscore, 120);
    EXPECT_EQ(client.nowstate.upperscore, 9999);
    EXPECT_EQ(client.nowstate.lowerscore, 0);
    EXPECT_EQ(client.nowstate.mc, 123);
    // The 3 touches the frame.
    EXPECT_TRUE(shows_text(machine.frame(), 25, 170, "You are      :  No.12", pc::kWhite));
    EXPECT_TRUE(shows_text(machine.frame(), 25, 180, "Upper score  :   9999", pc::kWhite));
    EXPECT_TRUE(shows_text(machine.frame(), 25, 190, "Your score   :    120", pc::kWhite));
}

struct Verdict {
    const char* name;
    std::string body;
    std::vector<std::string> lines;  // the newest dialog lines, oldest first
    std::vector<int16_t> colours;
};

class Verdicts : public Playing, public ::testing::WithParamInterface<Verdict> {};

TEST_P(Verdicts, AddTheirLines) {
    const Verdict& v = GetParam();
    say_at(5, "alice", v.body);
    play_until(20);
    const int n = static_cast<int>(v.lines.size());
    EXPECT_EQ(dialog_tail(n), v.lines);
    for (int i = 0; i < n; ++i) {
        EXPECT_EQ(client.dialogstate[13 - n + i].color, v.colours[i]) << v.lines[i];
    }
}

// The first cheer after start: the unseeded generator's first number, 16838, picks the third.
constexpr const char* kFirstCheer = "Great! You are right!";

INSTANTIATE_TEST_SUITE_P(
    RightAndWrong, Verdicts,
    ::testing::Values(
        Verdict{"FirstRight",
                "k050001000",
                {kFirstCheer, "You are the 1st one who finished it this time.", "Score: +50"},
                {15, 10, 10}},
        Verdict{"SecondRight",
                "k045002005",
                {kFirstCheer, "You are the 2nd one who finished it this time.", "Score: +45",
                 "Later than the first one: 5 seconds."},
                {15, 10, 10, 10}},
        Verdict{"TwentySecondRight",
                "k020022030",
                {"You are the 22nd one who finished it this time.", "Score: +20",
                 "Later than the first one: 30 seconds."},
                {10, 10, 10}},
        Verdict{"Unreadable",
                "lm10",
                {"Sorry, your answer has something wrong.", "Score: -10",
                 "Wait for the real answer, please..."},
                {14, 10, 14}},
        Verdict{"NotTwentyFour",
                "ln0002510",
                {"Wrong answer, yours is:25", "Score: -10", "Wait for the real answer, please..."},
                {14, 10, 14}},
        Verdict{"NegativeValue",
                "ln" + digits(-7, 5) + "10",
                {"Wrong answer, yours is:-7", "Score: -10", "Wait for the real answer, please..."},
                {14, 10, 14}},
        Verdict{"ThereIsAnAnswer",
                "lt10",
                {"Sorry, there is an answer, but you said it is", " 'No Answer'.", "Score: -10",
                 "Wait for the real answer, please..."},
                {14, 15, 10, 14}},
        Verdict{"WrongNumbers",
                "lu10",
                {"Wrong 4 numbers!", "Score: -10", "Wait for the real answer, please..."},
                {14, 10, 14}},
        Verdict{"UnknownReason",
                "lz10",
                {"Best wishes! A moment, please...", "Score: -10",
                 "Wait for the real answer, please..."},
                {15, 10, 14}}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST(Ordinals, FollowEnglish) {
    const std::vector<std::pair<int, const char*>> cases = {
        {1, "st"},   {2, "nd"},   {3, "rd"},   {4, "th"},   {10, "th"},  {11, "th"},
        {12, "th"},  {13, "th"},  {21, "st"},  {22, "nd"},  {23, "rd"},  {100, "th"},
        {101, "st"}, {111, "th"}, {112, "th"}, {122, "nd"}, {200, "th"}, {0, "th"}};
    for (const auto& [place, suffix] : cases) {
        EXPECT_STREQ(kalvor_client::ordinal_suffix(place), suffix) << place;
    }
}

TEST_F(Playing, PossibleAnswerShownOnlyToThoseNotRight) {
    // Before the first deal after login the answer is not shown.
    say_at(3, "ALL", "v(1+2)*8");
    say_at(15, "ALL", deal_body({1, 2, 3, 8}, 1, {}, 62));
    say_at(30, "alice", "ln0002510");
    say_at(32, "ALL", "v(1+2)*8");
    say_at(45, "ALL", deal_body({1, 1, 1, 1}, 1, {}, 62));
    say_at(60, "alice", "k050001000");
    say_at(62, "ALL", "vNo Answer");
    say_at(75, "ALL", deal_body({1, 1, 1, 1}, 1, {}, 62));
    say_at(90, "ALL", "vNo Answer");
    play_until(110);
    std::vector<std::string> answers;
    for (const auto& line : client.dialogstate) {
        const std::string s = line.str;
        if (s.rfind("A possible", 0) == 0 || s.rfind("The real", 0) == 0) answers.push_back(s);
    }
    EXPECT_EQ(answers, (std::vector<std::string>{"A possible answer is:(1+2)*8",
                                                 "The real answer is 'No Answer'."}));
    EXPECT_EQ(client.dialogstate[12].color, pc::kLightGreen);
}

TEST_F(Playing, ChatFromAnySenderGoesIntoTheTalkLog) {
    say_at(5, "ALL", "shello", "bob");
    say_at(5, "ALL", "s", "carol");
    say_at(5, "ALL", "snews", "SERVER");
    play_until(20);
    EXPECT_STREQ(client.talkstate[2].str, "bob : hello");
    EXPECT_STREQ(client.talkstate[3].str, "carol : ");
    EXPECT_STREQ(client.talkstate[4].str, "SERVER : news");
    EXPECT_TRUE(shows_text(machine.frame(), 25, 410, "bob : hello", pc::kWhite));
    EXPECT_TRUE(shows_text(machine.frame(), 25, 430, "SERVER : news", pc::kWhite));
}

TEST_F(Playing, LineBreakInAChatLineStaysInItsEntry) {
    say_at(5, "ALL", "sfirst", "bob");
    say_at(5, "ALL", "sa\nb", "eve\nx");
    play_until(20);
    EXPECT_STREQ(client.talkstate[3].str, "bob : first");
    EXPECT_STREQ(client.talkstate[4].str, "eve\nx : a\nb");
    // Each entry on its own line, the byte 10 drawn as its glyph.
    EXPECT_TRUE(shows_text(machine.frame(), 25, 420, "bob : first", pc::kWhite));
    EXPECT_TRUE(shows_text(machine.frame(), 25, 430, "eve\nx : a\nb", pc::kWhite));
}

TEST_F(Playing, LineBreakInATopThreeNameStaysOnItsLine) {
    say_at(5, "ALL", deal_body({1, 2, 3, 4}, 2, {{"a\nb", 30}, {"carol", 20}}, 62));
    play_until(20);
    EXPECT_TRUE(shows_text(machine.frame(), 25, 90,
                           std::string("a\nb") + std::string(9, ' ') + "0000030", pc::kWhite));
    EXPECT_TRUE(shows_text(machine.frame(), 25, 100, "carol       0000020", pc::kWhite));
}

TEST_F(Playing, LostLineShowsItsScreenAndLeavesTheRestUnread) {
    say_at(5, "alice", "r");
    say_at(5, "ALL", "slater", "bob");
    int64_t after_r = 0;
    machine.at_tick(6, [&] {
        int64_t offset = 0;
        read_records(offset);
        after_r = offset - static_cast<int64_t>(std::string("\x01\x02"
                                                            "bob\x03"
                                                            "ALL\x04"
                                                            "slater\x05")
                                                    .size());
    });
    EXPECT_EQ(client.play(), 1);
    EXPECT_EQ(client.filepoint, after_r);
    EXPECT_EQ(client.talkstate[4].str[0], '\0');
    EXPECT_TRUE(shows_text(machine.frame(), 280, 160, "Lose line!", pc::kYellow));
    // Tune 2, a short falling signal, and back at once.
    ASSERT_EQ(machine.tones().size(), 4u);
    EXPECT_GT(machine.tones()[0].hertz, machine.tones()[1].hertz);
    EXPECT_GT(machine.tones()[1].hertz, machine.tones()[2].hertz);
    EXPECT_EQ(machine.tones()[3].hertz, 0);
    EXPECT_EQ(machine.tones()[0].tick, 10);
    EXPECT_LE(machine.tones()[3].tick, 10 + 10);
    EXPECT_EQ(machine.ticks(), machine.tones()[3].tick);
}

// What the server's records can change, to check that a record from elsewhere changes nothing.
std::string state_of(const kalvor_client::Client& c) {
    std::string s;
    for (int16_t n : c.nowstate.num) s += std::to_string(n) + ",";
    s += std::to_string(c.nowstate.nowplayernumber) + "," + std::to_string(c.nowstate.starttime) +
         "," + std::to_string(c.nowstate.endtime) + "," + std::to_string(c.nowstate.myscore) + "," +
         std::to_string(c.nowstate.upperscore) + "," + std::to_string(c.nowstate.lowerscore) + "," +
         std::to_string(c.nowstate.mc) + "," + std::to_string(c.nowstate.hidepossibleanswer) + "," +
         std::to_string(static_cast<int>(c.doing)) + "," + std::to_string(c.nowtop3_topn) + "|";
    for (const auto& line : c.dialogstate)
        s += std::string(line.str) + "/" + std::to_string(line.color) + "|";
    return s;
}

TEST_F(Playing, ServerKindsFromAnotherSenderChangeNothing) {
    for (const char* from : {"BOB", "server", "SERVER2"}) {
        for (const std::string& body :
             {deal_body({1, 2, 3, 4}, 5, {{"bob", 10}}, 62), std::string("r"),
              "h" + digits(120, 5) + digits(200, 5) + digits(100, 5) + digits(3, 3),
              std::string("k050001000"), std::string("ln0002510"), std::string("v(1+2)*8")}) {
            say_at(5, body[0] == 'g' || body[0] == 'v' ? "ALL" : "alice", body, from);
        }
    }
    std::string before;
    machine.at_tick(1, [&] { before = state_of(client); });
    play_until(30);
    EXPECT_EQ(state_of(client), before);
    EXPECT_TRUE(sent_by("alice").empty());  // no roll-call answer
    EXPECT_TRUE(machine.tones().empty());
    EXPECT_EQ(machine.ticks(), 30);  // the "r" did not end the loop
}

TEST_F(Playing, TenWaitingRecordsAreHandledBeforeTheNextKey) {
    machine.at_tick(10, [&] {
        for (int i = 0; i < 10; ++i) Send("bob", "ALL", ("s" + std::to_string(i)).c_str());
    });
    play_until(10);  // Alt+X waits in the same tick as the poll
    EXPECT_STREQ(client.talkstate[0].str, "bob : 5");
    EXPECT_STREQ(client.talkstate[4].str, "bob : 9");
}

// What a short body leaves: a field that is not there reads as 0 (or an empty name), and what
// stands behind the body's end (here a long chat line's nines) is never read.
struct ShortBody {
    const char* name;
    std::string body;
    std::function<void(const kalvor_client::Client&)> check;
};

void PrintTo(const ShortBody& b, std::ostream* os) { *os << b.name; }

std::vector<std::string> newest_dialog(const kalvor_client::Client& c, int n) {
    std::vector<std::string> out;
    for (int i = kalvor_client::kDialogLines - n; i < kalvor_client::kDialogLines; ++i) {
        out.emplace_back(c.dialogstate[i].str);
    }
    return out;
}

// A deal's numbers, player count, top entries and seconds as the client took them.
auto deal_left(std::vector<int16_t> num, int16_t players, int32_t seconds) {
    return [=](const kalvor_client::Client& c) {
        EXPECT_EQ(std::vector<int16_t>(c.nowstate.num, c.nowstate.num + 4), num);
        EXPECT_EQ(c.nowstate.nowplayernumber, players);
        EXPECT_EQ(c.nowtop3_topn, 0);
        EXPECT_EQ(c.nowstate.starttime, 10);
        EXPECT_EQ(c.nowstate.endtime, 10 + 18 * seconds);
    };
}

auto standing_left(int16_t score, int16_t upper) {
    return [=](const kalvor_client::Client& c) {
        EXPECT_EQ(c.nowstate.myscore, score);
        EXPECT_EQ(c.nowstate.upperscore, upper);
        EXPECT_EQ(c.nowstate.lowerscore, 0);
        EXPECT_EQ(c.nowstate.mc, 0);
    };
}

auto dialog_left(std::vector<std::string> lines) {
    return [=](const kalvor_client::Client& c) {
        EXPECT_EQ(newest_dialog(c, static_cast<int>(lines.size())), lines);
    };
}

class ShortBodies : public Playing, public ::testing::WithParamInterface<ShortBody> {};

TEST_P(ShortBodies, LeaveTheirMissingFieldsZero) {
    // A long chat line first leaves its bytes in the receive buffer behind the short body.
    say_at(5, "ALL", "s" + std::string(99, '9'), "bob");
    say_at(5, "alice", GetParam().body);
    client.nowstate.hidepossibleanswer = 0;  // so that "v" shows what it holds
    play_until(30);
    GetParam().check(client);
}

INSTANTIATE_TEST_SUITE_P(
    Server, ShortBodies,
    ::testing::Values(
        ShortBody{"Deal", "g", deal_left({0, 0, 0, 0}, 0, 0)},
        ShortBody{"DealNumbersOnly", "g1234", deal_left({1, 2, 3, 4}, 0, 0)},
        // The count asks for three entries, the body holds none: the seconds field reads "bo".
        ShortBody{"DealCutInAName", "g123453bo", deal_left({1, 2, 3, 4}, 5, -437)},
        ShortBody{"DealCutInAScore", std::string("g123451bob\xFFxxxxxx00"),
                  deal_left({1, 2, 3, 4}, 5, 4680)},
        ShortBody{"Standing", "h", standing_left(0, 0)},
        ShortBody{"StandingHalf", "h00120002", standing_left(120, 2)},
        ShortBody{"Right", "k",
                  dialog_left({kFirstCheer, "You are the 0th one who finished it this time.",
                               "Score: +0", "Later than the first one: 0 seconds."})},
        ShortBody{"Wrong", "l",
                  // No reason, no line for it: the welcome's last line stays just above.
                  dialog_left({"Best wishes! A moment, please...", "Score: -0",
                               "Wait for the real answer, please..."})},
        ShortBody{"WrongN", "ln",
                  dialog_left({"Wrong answer, yours is:0", "Score: -0",
                               "Wait for the real answer, please..."})},
        ShortBody{"WrongNCut", "ln12",
                  dialog_left({"Wrong answer, yours is:12", "Score: -0",
                               "Wait for the real answer, please..."})},
        ShortBody{"Answer", "v", dialog_left({"A possible answer is:"})}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Playing, MissingFieldsReadAsZero) {
    say_at(5, "ALL", "s" + std::string(99, '9'), "bob");
    say_at(5, "ALL", "g");
    say_at(25, "alice", "h00120");
    play_until(40);
    for (int16_t n : client.nowstate.num) EXPECT_EQ(n, 0);
    EXPECT_EQ(client.nowstate.nowplayernumber, 0);
    EXPECT_EQ(client.nowtop3_topn, 0);
    EXPECT_EQ(client.nowstate.endtime, client.nowstate.starttime);  // no seconds: no time left
    EXPECT_EQ(client.doing,
              kalvor_client::Phase::kFinishing);  // so the finishing rule closes the deal
    EXPECT_EQ(client.nowstate.myscore, 120);
    EXPECT_EQ(client.nowstate.upperscore, 0);
    EXPECT_EQ(client.nowstate.mc, 0);
}

struct TopCount {
    const char* name;
    char count;    // the count byte as sent
    int entries;   // whole entries the body holds
    int16_t topn;  // what the client takes
};

class TopCounts : public Playing, public ::testing::WithParamInterface<TopCount> {};

TEST_P(TopCounts, AreClampedToThreeAndToTheBody) {
    const TopCount& c = GetParam();
    std::string body = "g1234";
    body += '5';
    body += c.count;
    for (int i = 0; i < c.entries; ++i)
        body += std::string("p") + char('0' + i) + "\xFFxxxxxxx" + digits(10 * i, 5);
    body += "062";
    say_at(5, "ALL", body);
    play_until(20);
    EXPECT_EQ(client.nowtop3_topn, c.topn);
    for (int i = 0; i < c.topn; ++i) {
        EXPECT_EQ(client.nowtop3[i].name, std::string("p") + char('0' + i));
        EXPECT_EQ(client.nowtop3[i].score, 10 * i);
    }
}

INSTANTIATE_TEST_SUITE_P(Deal, TopCounts,
                         ::testing::Values(TopCount{"AsSent", '2', 2, 2},
                                           TopCount{"MoreThanThree", '9', 5, 3},
                                           TopCount{"MoreThanTheBodyHolds", '3', 1, 1},
                                           TopCount{"Negative", '/', 2, 0},
                                           TopCount{"HighByte", '\xF8', 3, 3}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Playing, PollsEveryTenTicksFromTheEndOfThePreviousPoll) {
    // Polls at 0 and 10; the deal read at 10 plays its 6-tick tune, so the next poll is at 26.
    say_at(5, "ALL", deal_body({1, 2, 3, 4}, 1, {}, 62));
    say_at(17, "ALL", "sone", "bob");
    say_at(27, "ALL", "stwo", "bob");
    std::vector<std::string> seen;
    for (int t : {26, 27, 36, 37}) {
        machine.at_tick(t, [&] { seen.push_back(client.talkstate[4].str); });
    }
    play_until(40);
    EXPECT_EQ(seen, (std::vector<std::string>{"", "bob : one", "bob : one", "bob : two"}));
}

TEST_F(Playing, TimeBarIsRedrawnEveryEighteenTicks) {
    // A period of 900 ticks from tick 0: the fill's end moves on by one pixel every 10 ticks.
    period(0, 900);
    std::vector<int> fill_end;
    for (int t : {18, 19, 36, 37}) {
        machine.at_tick(t, [&] {
            int x = 516;
            while (machine.frame().pixel(x + 1, 285) == pc::kYellow) ++x;
            fill_end.push_back(x);
        });
    }
    play_until(40);
    // Redrawn at 0, 18 and 36: 0 %, 2 % and 4 %.
    EXPECT_EQ(fill_end, (std::vector<int>{516, 517, 517, 519}));
}

TEST_F(Playing, KeysAndTheEndOfTheChatBlockComeOnTheirOwnTick) {
    // A chat line typed at 5, between the timers' wake-ups, is sent in its tick; the talk box
    // turns magenta at 56, the first tick after the 50-tick block, when no other timer is due.
    machine.at_tick(5, [&] {
        machine.press_extended(pc::kDown);
        machine.press_extended(pc::kDown);
        machine.type("hi\r");
    });
    std::vector<int> talk_box;  // its colour after the passes of each tick from 53 to 57
    for (int t = 54; t <= 58; ++t) {
        machine.at_tick(t, [&] { talk_box.push_back(machine.frame().pixel(455, 316)); });
    }
    play_until(60);
    EXPECT_EQ(client.nextcantalktime, 55);
    ASSERT_EQ(sent_by("alice").size(), 1u);
    EXPECT_EQ(talk_box, (std::vector<int>{pc::kDarkGrey, pc::kDarkGrey, pc::kDarkGrey, pc::kMagenta,
                                          pc::kMagenta}));
}

TEST_F(Playing, WaitingClientWakesOnlyForItsPollsAndTheTimeBar) {
    // Polls every 10 ticks and redraws the time bar every 18: it sleeps from one to the next,
    // and the key of tick 500 (Alt+X) ends the last sleep.
    play_until(500);
    int due = 0;
    for (int t = 1; t <= 500; ++t) due += t % 10 == 0 || t % 18 == 0;
    EXPECT_EQ(due, 72);
    EXPECT_EQ(machine.idle_calls(), due);
}

TEST_F(Playing, AFullTimeBarWakesNobodyAndKeepsItsTicks) {
    // The 60 seconds of the login's deal run out at 1080: the redraw of 1080 draws the bar full
    // and "Finishing...", and from then on a redraw would draw the same. Only the polls wake the
    // loop; a deal read at the poll of 2010 (and its 6-tick tune) gets its bar at 2016, the
    // redraws' own tick (18 x 112) as if none had been left out.
    say_at(2003, "ALL", deal_body({1, 2, 3, 4}, 1, {}, 62));
    std::vector<int> fill_end;
    for (int t : {2000, 2016, 2017}) {
        machine.at_tick(t, [&] {
            int x = 516;
            while (machine.frame().pixel(x + 1, 285) == pc::kYellow) ++x;
            fill_end.push_back(x);
        });
    }
    int64_t slept = 0;  // sleeps begun by tick 2005: at 0 and after each wake-up up to 2000
    machine.at_tick(2005, [&] { slept = machine.idle_calls(); });
    play_until(2040);
    EXPECT_EQ(fill_end, (std::vector<int>{604, 604, 516}));
    int due = 1;
    for (int t = 1; t <= 2000; ++t) due += t % 10 == 0 || (t % 18 == 0 && t <= 1080);
    EXPECT_EQ(slept, due);
}

}  // namespace
}  // namespace clienttest
