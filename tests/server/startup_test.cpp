// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up: the screen and its question, the probe for a running server both ways, leaving.
#include <filesystem>

#include "swap/swap.h"
#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

// The start-up screen once the question is answered with `key` and the probe has begun.
ExpectedScreen startup_screen(char key) {
    ExpectedScreen s;
    s.put(1, 20, std::string(77, '*'), pc::kWhite, pc::kMagenta);
    s.put(23, 5, std::string(30, '-'), pc::kWhite, pc::kGreen);
    s.put(23, 6, "*        Kalvor Server       *", pc::kWhite, pc::kGreen);
    s.put(23, 7, std::string(30, '-'), pc::kWhite, pc::kGreen);
    s.put(19, 9, "Can a group of numbers be NoAnswer(Y/N)", pc::kWhite, pc::kRed);
    s.put(58, 9, std::string(1, key), pc::kWhite, pc::kGreen);
    s.put(29, 11, "Starting SERVER...", pc::kWhite, pc::kBlue);
    return s;
}

using ServerStartup = ServerGame;

TEST_F(ServerStartup, QuestionTakesOnlyYesNoOrEscAndShowsTheKeyAsTyped) {
    struct Case {
        std::vector<int> keys;  // pressed before the answer
        int answer;
        int16_t cannoanswer;
    };
    const Case cases[] = {
        {{}, 'y', 1},
        {{}, 'Y', 1},
        {{}, 'n', 0},
        {{}, 'N', 0},
        // Other keys are ignored, an extended key's scan code as well (Alt+Y's is 21).
        {{'x', pc::kEnter, ' ', 0, pc::kAltLetter['y' - 'a'], 0, pc::kAltX, '-', 'a'}, 'N', 0},
    };
    for (const Case& c : cases) {
        platform::FakeServerMachine m;
        kalvor_server::Server s(m);
        for (int k : c.keys) m.press({k});
        m.press({c.answer});
        s.welcome();
        EXPECT_EQ(s.cannoanswer, c.cannoanswer) << char(c.answer);
        EXPECT_FALSE(m.key_waiting());
        EXPECT_EQ(m.text(58, 9, 1), std::string(1, char(c.answer)));
    }
}

TEST_F(ServerStartup, ScreenCellByCellDuringTheProbe) {
    server.reset();
    machine.press({'y'});
    server.welcome();
    EXPECT_EQ(server.tryserver(), 0);
    EXPECT_EQ(startup_screen('y').differences(machine), "");
    EXPECT_EQ(machine.sleeps(), std::vector<int>{5});
    EXPECT_EQ(machine.ticks(), 91);
}

TEST_F(ServerStartup, EscAtTheQuestionLeavesAtOnce) {
    machine.press({'q', pc::kEsc});
    EXPECT_EQ(server.run(), 0);
    EXPECT_FALSE(std::filesystem::exists(kSwapFileName));  // no probe was sent
    EXPECT_EQ(machine.current_colour(), pc::kLightGrey);
    EXPECT_EQ(machine.current_background(), pc::kBlack);
    EXPECT_EQ(ExpectedScreen().differences(machine), "");
}

TEST_F(ServerStartup, SorryMessageCellByCell) {
    machine.at_tick(40, [] { Send("SERVER", "$$$$$$$", "x"); });
    std::string during;
    ExpectedScreen sorry = startup_screen('n');
    sorry.put(29, 12, "Sorry, Server Exist!", pc::kYellow, pc::kBlue);
    machine.at_tick(150, [&] { during = sorry.differences(machine); });
    machine.press_at(200, {'k'});
    machine.press({'n'});
    EXPECT_EQ(server.run(), 0);
    EXPECT_EQ(during, "");
    EXPECT_EQ(machine.ticks(), 200);  // it waited for the key
    timeline.flush();
    EXPECT_TRUE(timeline.of_kind('g').empty());
    EXPECT_EQ(ExpectedScreen().differences(machine), "");  // cleared on the way out
}

TEST_F(ServerStartup, NoReplyOrAnotherKindMeansNoServerRuns) {
    struct Case {
        const char* to;
        const char* body;
    };
    // No reply at all; a reply of another kind; an "x" for somebody else.
    int n = 0;
    for (Case c : {Case{nullptr, nullptr}, Case{"$$$$$$$", "w"}, Case{"alice", "x"}}) {
        const std::string dir = "case" + std::to_string(n++);
        std::filesystem::create_directory(dir);
        std::filesystem::current_path(dir);
        platform::FakeServerMachine m;
        kalvor_server::Server s(m);
        if (c.to != nullptr) m.at_tick(40, [c] { Send("SERVER", c.to, c.body); });
        m.press({'n'});
        m.press_at(150, {0, pc::kAltX});
        EXPECT_EQ(s.run(), 0);
        int64_t offset = 0;
        int deals = 0;
        for (const Record& r : read_records(offset)) deals += r.body[0] == 'g';
        EXPECT_EQ(deals, 1) << (c.body ? c.body : "no reply");
        std::filesystem::current_path("..");
    }
}

TEST_F(ServerStartup, RecordsBeforeAndDuringTheProbeAreNeverAnswered) {
    say("early", "o");  // before the server starts: behind its read position
    say_at(30, "prober", "o");
    say_at(95, "alice", "o");
    EXPECT_EQ(run(300), 0);
    timeline.flush();
    EXPECT_TRUE(timeline.to("early").empty());
    EXPECT_TRUE(timeline.to("prober").empty());
    ASSERT_EQ(timeline.to("alice").size(), 1u);
    // The probe's own "w" is in the file, and was read by the probe, not answered.
    const auto probes = timeline.to("SERVER");
    ASSERT_EQ(probes.size(), 1u);
    EXPECT_EQ(probes[0].from, "$$$$$$$");
    EXPECT_EQ(probes[0].body, "w");
    EXPECT_TRUE(timeline.to("$$$$$$$").empty());
}

TEST_F(ServerStartup, RunningServerAnswersAProbe) {
    say_at(200, "$$$$$$$", "w");
    EXPECT_EQ(run(400), 0);
    const auto replies = timeline.to("$$$$$$$");
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].body, "x");
    EXPECT_EQ(replies[0].from, "SERVER");
    EXPECT_EQ(replies[0].tick, 201);  // the first poll after it was written
}

}  // namespace
}  // namespace servertest
