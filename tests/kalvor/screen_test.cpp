// SPDX-License-Identifier: GPL-2.0-or-later
// The playing screen's stores and the time bar: the dialog log's bound, the fill of the bar for
// every kind of period, and the finishing rule.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/kalvor/client_test_support.h"

namespace clienttest {
namespace {

class Screen : public ClientGame {
protected:
    void SetUp() override {
        ClientGame::SetUp();
        logged_in();
        pass_ticks(100);  // now = 100
    }
    // The last x of the yellow fill on the bar's middle row.
    int fill_end() {
        int x = 516;
        while (machine.frame().pixel(x + 1, 285) == pc::kYellow) ++x;
        return machine.frame().pixel(516, 285) == pc::kYellow ? x : -1;
    }
};

struct Period {
    const char* name;
    int64_t start;  // relative to now
    int64_t end;
    int x2;
};

class TimeBar : public Screen, public ::testing::WithParamInterface<Period> {};

TEST_P(TimeBar, FillsAsFarAsThePeriodHasRun) {
    const Period& p = GetParam();
    period(100 + p.start, 100 + p.end);
    client.p_percent();
    EXPECT_EQ(fill_end(), p.x2);
    EXPECT_EQ(machine.frame().pixel(605, 285), pc::kRed);  // the red end zone's frame
    EXPECT_EQ(machine.frame().pixel(515, 285), pc::kGreen);
}

INSTANTIATE_TEST_SUITE_P(
    Periods, TimeBar,
    ::testing::Values(Period{"JustBegun", 0, 1000, 516}, Period{"Half", -500, 500, 561},
                      Period{"EightyNine", -890, 110, 596}, Period{"NinetyEight", -980, 20, 604},
                      Period{"Over", -2000, -1000, 604}, Period{"ZeroLength", 0, 0, 604},
                      Period{"EndsBeforeItStarts", 50, -50, 604},
                      Period{"NotYetBegun", 200, 1200, 516},
                      // Days without a deal: 32-bit arithmetic would overflow here.
                      Period{"OpenForDays", -30'000'000, -30'000'000 + 1080, 604}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Screen, FinishingRuleStartsBelowNinetyTicksInEveryPhase) {
    for (int16_t phase : {0, 1}) {
        client.setdoing(static_cast<kalvor_client::Phase>(phase));
        period(0, 100 + 90);
        client.p_percent();
        client.checkfinishing();
        EXPECT_EQ(client.doing, static_cast<kalvor_client::Phase>(phase));
        period(0, 100 + 89);
        client.p_percent();
        client.checkfinishing();
        EXPECT_EQ(client.doing, kalvor_client::Phase::kFinishing);
        EXPECT_EQ(machine.frame().pixel(455, 270), pc::kDarkGrey);
        EXPECT_EQ(machine.frame().pixel(455, 285), pc::kDarkGrey);
    }
    // The state text drawn by that call was the old one; the next redraw shows the new.
    client.p_percent();
    EXPECT_TRUE(shows_text(machine.frame(), 510, 260, "Finishing...", pc::kLightGreen));
}

TEST_F(Screen, StateTextFollowsThePhase) {
    const char* texts[] = {" Logining...", "Answering...", "Finishing..."};
    for (int16_t phase : {0, 1, 2}) {
        client.setdoing(static_cast<kalvor_client::Phase>(phase));
        client.p_percent();
        EXPECT_TRUE(shows_text(machine.frame(), 510, 260, texts[phase], pc::kLightGreen));
    }
}

TEST_F(Screen, DialogLogScrollsAndCutsLongLines) {
    for (int i = 0; i < 14; ++i)
        client.adddialog(std::to_string(i).c_str(), static_cast<int16_t>(i));
    EXPECT_STREQ(client.dialogstate[0].str, "1");
    EXPECT_EQ(client.dialogstate[0].color, 1);
    EXPECT_STREQ(client.dialogstate[12].str, "13");

    // "A possible answer is:" and 99 bytes: 120 bytes, one more than a line holds.
    const std::string answer(99, '7');
    client.p_possibleanswer(answer.c_str());
    EXPECT_EQ(std::strlen(client.dialogstate[12].str), 119u);
    EXPECT_EQ(std::string(client.dialogstate[12].str),
              "A possible answer is:" + answer.substr(0, 98));
    EXPECT_STREQ(client.dialogstate[11].str, "13");
}

TEST_F(Screen, ScorePanelBeforeTheFirstDeal) {
    client.p_score();
    EXPECT_TRUE(shows_text(machine.frame(), 25, 170, "You are      :  No.00", pc::kWhite));
    EXPECT_TRUE(shows_text(machine.frame(), 25, 200, "Lower score  :      0", pc::kWhite));
}

TEST_F(Screen, ResetEmptiesTheStoresButKeepsTheRank) {
    client.nowstate.mc = 7;
    client.nowstate.myscore = 50;
    client.adddialog("x", 3);
    client.talk("bob", "hi");
    client.nowtop3_topn = 2;
    client.reset();
    EXPECT_EQ(client.nowstate.mc, 7);
    EXPECT_EQ(client.nowstate.myscore, 0);
    EXPECT_EQ(client.nowstate.hidepossibleanswer, 1);
    EXPECT_EQ(client.nowtop3_topn, 0);
    for (const auto& line : client.dialogstate) {
        EXPECT_STREQ(line.str, "");
        EXPECT_EQ(line.color, pc::kWhite);
    }
    for (const auto& line : client.talkstate) EXPECT_STREQ(line.str, "");
}

}  // namespace
}  // namespace clienttest
