// SPDX-License-Identifier: GPL-2.0-or-later
// What the player is told of a game that is not there: no deal for two deal lengths while at the
// table, and a game directory that holds no game when the program starts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "platform/pc/ticks.h"
#include "swap/swap.h"
#include "tests/kalvor/client_test_support.h"
#include "tests/support/png.h"

namespace clienttest {
namespace {

constexpr const char* kSilence = "No new deal: the server seems to have stopped.";

// ---- No deal for two deal lengths.

struct DealAt {
    int32_t tick;  // written at this tick, read at the next poll
    const char* from;
};

struct SilenceCase {
    const char* name;
    int32_t start;  // the tick at which the playing loop starts
    std::vector<DealAt> deals;
    std::vector<int32_t> told;  // the ticks in whose pass the dialog log says it
    int32_t end;
};

void PrintTo(const SilenceCase& c, std::ostream* os) { *os << c.name; }

class Silence : public ClientGame, public ::testing::WithParamInterface<SilenceCase> {
protected:
    int times_told() const {
        int n = 0;
        for (const auto& line : client.dialogstate) n += std::string(line.str) == kSilence;
        return n;
    }
};

TEST_P(Silence, ToldOnceAfterTwoDealLengthsWithoutADeal) {
    const SilenceCase& c = GetParam();
    pass_ticks(c.start);
    logged_in();
    for (const DealAt& d : c.deals) {
        say_at(d.tick, "ALL", deal_body({1, 2, 3, 4}, 1, {{"alice", 0}}, 62), d.from);
    }
    // Before and after the pass of each tick it is told in: the tick before tells nothing.
    std::vector<std::pair<int, int>> seen;  // times told at the start of the tick, and after it
    for (const int32_t t : c.told) {
        auto at = std::make_shared<std::pair<int, int>>();
        machine.at_tick(t, [this, at] { at->first = times_told(); });
        machine.at_tick(t + 1, [this, at, &seen] {
            at->second = times_told();
            seen.push_back(*at);
        });
    }
    play_until(c.end);

    ASSERT_EQ(seen.size(), c.told.size());
    for (size_t k = 0; k < seen.size(); ++k) {
        EXPECT_EQ(seen[k], std::make_pair(static_cast<int>(k), static_cast<int>(k) + 1))
            << "at tick " << c.told[k];
    }
    EXPECT_EQ(times_told(), static_cast<int>(c.told.size())) << "told once a silence";
}

INSTANTIATE_TEST_SUITE_P(
    Notices, Silence,
    ::testing::Values(
        // 2270 ticks: 1080 of answering and the 55 of the pause, twice (about 125 s).
        SilenceCase{"NoDealAtAll", 0, {}, {ticks::kSilence}, 3 * ticks::kSilence},
        SilenceCase{"CountedFromTheLastDeal",
                    0,
                    {{995, "SERVER"}},
                    {1000 + ticks::kSilence},
                    1000 + ticks::kSilence + 100},
        SilenceCase{"ALaterDealCarriesOnAndRearms",
                    0,
                    {{2995, "SERVER"}},
                    {ticks::kSilence, 3000 + ticks::kSilence},
                    3000 + 2 * ticks::kSilence},
        SilenceCase{
            "AForgedDealIsNoSign", 0, {{995, "bob"}}, {ticks::kSilence}, ticks::kSilence + 100},
        SilenceCase{"CountedFromTheLogin",
                    1000,
                    {},
                    {1000 + ticks::kSilence},
                    1000 + ticks::kSilence + 100}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

class SilenceShown : public ClientGame {
protected:
    void SetUp() override {
        ClientGame::SetUp();
        logged_in();
    }
};

TEST_F(SilenceShown, InTheDialogLogInLightRed) {
    say_at(2995, "ALL", deal_body({5, 6, 7, 8}, 1, {{"alice", 0}}, 62));
    std::vector<std::string> tail;
    machine.at_tick(ticks::kSilence + 1, [&] { tail = dialog_tail(3); });
    play_until(3100);
    EXPECT_EQ(tail, (std::vector<std::string>{"Best wishes! A moment, please...", "", kSilence}));
    // A deal that comes later is announced as ever, under the notice.
    EXPECT_EQ(dialog_tail(6), (std::vector<std::string>{
                                  "", kSilence, "", "Attention! The four numbers here:", " 5 6 7 8",
                                  "Give the answer, please..."}));
    EXPECT_EQ(client.doing, kalvor_client::Phase::kAnswering);
    EXPECT_EQ(sent_by("alice").size(), 1u) << "the roll call answered";
    EXPECT_TRUE(shows_text(machine.frame(), 230, 80 + 10 * 8, kSilence, pc::kLightRed));
}

TEST_F(SilenceShown, WakesTheLoopNoMoreThanItsPollsAndTheTimeBar) {
    // The notice's tick is a poll's tick: it costs no wake-up of its own, and none after it.
    // The time bar, full from 1080 on (the login's 60 seconds), needs none either, but for the
    // one redraw after the notice was drawn (at 2286, not a poll's tick).
    play_until(3000);
    int due = 1;
    for (int t = 1; t <= 3000; ++t) due += t % 10 == 0 || (t % 18 == 0 && t <= 1080);
    EXPECT_EQ(machine.idle_calls(), due);
    EXPECT_EQ(client.nextdue(), client.nextreceivetime) << "no deadline left once told";
}

TEST_F(SilenceShown, TheDeadlineIsTheLoopsNextDue) {
    // Between polls and redraws the loop sleeps to the deadline, not past it.
    play_until(1);
    client.nextreceivetime = ticks::kSilence + 7;
    client.nextp_percenttime = ticks::kSilence + 5;
    EXPECT_EQ(client.nextdue(), ticks::kSilence);
}

// ---- A game directory with no game in it.

class NoGame : public ClientGame {
protected:
    // The whole program, named after `gamedir`, until Esc at its name entry; the frame at the
    // start of tick 3, with the name field drawn.
    platform::Frame title_with(const std::string& gamedir) {
        kalvor_client::Client named(machine, gamedir);
        auto shot = std::make_shared<platform::Frame>();
        machine.at_tick(3, [this, shot] { *shot = machine.frame(); });
        machine.press_at(5, pc::kEsc);
        try {
            EXPECT_EQ(named.run(), 0);
        } catch (const platform::FakePlayerStop& stop) {
            ADD_FAILURE() << "the program did not end: " << stop.what();
        }
        return *shot;
    }
    static bool told(const platform::Frame& f, const std::string& first) {
        return shows_text(f, 25, 400, first, pc::kYellow) &&
               shows_text(f, 25, 410, "is the room's directory mounted?", pc::kYellow);
    }
};

TEST_F(NoGame, ToldBelowTheLoginDialog) {
    const platform::Frame shot = title_with("/srv/room");
    EXPECT_TRUE(told(shot, "No game in /srv/room yet:"));
    EXPECT_EQ(shot.pixel(22, 392), pc::kBrown) << "a brown box";
    EXPECT_TRUE(testpng::compare_with_golden(shot, "tests/kalvor/golden/login_no_game.png"));
}

TEST_F(NoGame, NotToldOfADirectoryWithAGame) {
    Send("SERVER", "SERVER", "w$$$$$$$");  // a server's probe at its start
    const platform::Frame shot = title_with("/srv/room");
    EXPECT_FALSE(told(shot, "No game in /srv/room yet:"));
    EXPECT_EQ(shot.pixel(22, 392), pc::kBlack);
}

TEST_F(NoGame, AnEmptySwapFileHoldsNoGameEither) {
    std::ofstream(kSwapFileName, std::ios::binary).close();
    EXPECT_TRUE(told(title_with("/srv/room"), "No game in /srv/room yet:"));
}

struct CutCase {
    const char* name;
    std::string dir;
    std::string first;  // the notice's first line
};

void PrintTo(const CutCase& c, std::ostream* os) { *os << c.name; }

class NoGameCut : public NoGame, public ::testing::WithParamInterface<CutCase> {};

TEST_P(NoGameCut, TheDirectoryCutToFit) {
    EXPECT_TRUE(told(title_with(GetParam().dir), GetParam().first)) << GetParam().dir;
}

const std::string kDeep = "/mnt/" + std::string(60, 'd') + "/room";

INSTANTIATE_TEST_SUITE_P(
    Notices, NoGameCut,
    ::testing::Values(
        // 72 characters fill the box: the directory loses its front, since its end names it.
        CutCase{"Long", kDeep, "No game in ..." + kDeep.substr(kDeep.size() - 53) + " yet:"},
        CutCase{"NotAscii", "/home/jos\xC3\xA9/r\noom",
                "No game in /home/jos?"
                "?/r?oom yet:"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(NoGame, ToldAtTheStartOnly) {
    // Logged in at the first attempt and out again with Alt+X: the second title screen says
    // nothing (the player has seen the server).
    kalvor_client::Client named(machine, "/srv/room");
    bool first = false;
    bool second = true;
    machine.type_at(1, "alice\r");
    say_at(5, "alice", "q059");
    machine.at_tick(10, [&] { first = told(machine.frame(), "No game in /srv/room yet:"); });
    machine.press_extended_at(60, pc::kAltX);
    machine.at_tick(70, [&] { second = told(machine.frame(), "No game in /srv/room yet:"); });
    machine.press_at(80, pc::kEsc);
    try {
        EXPECT_EQ(named.run(), 0);
    } catch (const platform::FakePlayerStop& stop) {
        ADD_FAILURE() << "the program did not end: " << stop.what();
    }
    EXPECT_TRUE(first);
    EXPECT_FALSE(second);
}

}  // namespace
}  // namespace clienttest
