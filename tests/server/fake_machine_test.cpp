// SPDX-License-Identifier: GPL-2.0-or-later
// The fake machine behaves as the PC the game was written for: console cells and cursor,
// colours that stay set, a clock that sleeps as a real one does.
#include <gtest/gtest.h>

#include "platform/fake/fake_server_machine.h"
#include "platform/pc/palette.h"
#include "platform/pc/ticks.h"

namespace {

using platform::Cell;
using platform::FakeServerMachine;

TEST(FakeServerMachine, WritesInTheCurrentColoursAndWrapsAtTheRightEdge) {
    FakeServerMachine m;
    m.text_colour(14);
    m.text_background(1);
    m.go_to(79, 3);
    m.write("abc");
    EXPECT_EQ(m.cell(79, 3), (Cell{'a', 14, 1}));
    EXPECT_EQ(m.cell(80, 3), (Cell{'b', 14, 1}));
    EXPECT_EQ(m.cell(1, 4), (Cell{'c', 14, 1}));
    EXPECT_EQ(m.row(), 4);
    EXPECT_EQ(m.cursor_column(), 2);
}

TEST(FakeServerMachine, DropsWhatRunsPastTheLastCell) {
    FakeServerMachine m;
    m.go_to(80, 25);
    m.write("xy");
    EXPECT_EQ(m.cell(80, 25).byte, 'x');
    EXPECT_EQ(m.cell(1, 1).byte, ' ');
}

TEST(FakeServerMachine, ClearFillsWithTheBackgroundAndHomesTheCursor) {
    FakeServerMachine m;
    m.go_to(10, 10);
    m.write("z");
    m.text_background(5);
    m.clear();
    EXPECT_EQ(m.cell(10, 10).byte, ' ');
    EXPECT_EQ(m.cell(10, 10).background, pc::kMagenta);
    EXPECT_EQ(m.cell(80, 25).background, pc::kMagenta);
    EXPECT_EQ(m.row(), 1);
    EXPECT_EQ(m.cursor_column(), 1);
}

TEST(FakeServerMachine, KeepsEveryByteAsItIs) {
    FakeServerMachine m;
    m.write(std::string("\x1b[2J\xff\x07", 6));
    EXPECT_EQ(m.text(1, 1, 6), std::string("\x1b[2J\xff\x07", 6));
}

TEST(FakeServerMachine, SleepsAdvanceTheTicksARealClockWouldShow) {
    // 18.2065 ticks a second: 5 s from a tick's start end in tick 91, 3 s after that in 145.
    struct Case {
        int seconds;
        int32_t after;
    };
    FakeServerMachine m;
    for (Case c : {Case{5, 91}, Case{3, 145}, Case{0, 145}, Case{60, 1238}}) {
        m.sleep_seconds(c.seconds);
        EXPECT_EQ(m.ticks(), c.after) << c.seconds << " s";
    }
    m.idle();  // to the start of the next tick
    EXPECT_EQ(m.ticks(), 1239);
    m.sleep_seconds(3);
    EXPECT_EQ(m.ticks(), 1293);  // 1239 + 54.6
}

TEST(FakeServerMachine, RunsScriptedActionsWhenTheirTickComes) {
    FakeServerMachine m;
    std::vector<int32_t> seen;
    m.at_tick(2, [&] { seen.push_back(m.ticks()); });
    m.at_tick(100, [&] { seen.push_back(m.ticks()); });
    m.press_at(3, {'y'});
    m.idle();
    EXPECT_TRUE(seen.empty());
    m.idle();
    EXPECT_EQ(seen, std::vector<int32_t>{2});
    EXPECT_FALSE(m.key_waiting());
    EXPECT_EQ(m.read_key(), 'y');  // waits, tick by tick, for the scripted key
    EXPECT_EQ(m.ticks(), 3);
    m.sleep_seconds(10);  // the action of tick 100 runs at the end of the sleep
    EXPECT_EQ(seen, (std::vector<int32_t>{2, 185}));
}

TEST(FakeServerMachine, IdlesUntilTheTickAskedForOrAKey) {
    FakeServerMachine m;
    std::vector<int32_t> seen;
    m.at_tick(5, [&] { seen.push_back(m.ticks()); });  // a record written: no wake-up
    m.idle_until(10);
    EXPECT_EQ(m.ticks(), 10);
    EXPECT_EQ(seen, std::vector<int32_t>{5});
    m.idle_until(10);  // begun already: at once, and no sleep
    m.idle_until(3);
    EXPECT_EQ(m.ticks(), 10);
    EXPECT_EQ(m.idle_calls(), 1);
    m.press_at(14, {'y'});
    m.idle_until(40);  // the key ends the sleep in its tick
    EXPECT_EQ(m.ticks(), 14);
    EXPECT_EQ(m.idle_calls(), 2);
    m.idle_until(20);  // a key already waiting does not shorten a sleep
    EXPECT_EQ(m.ticks(), 20);
}

TEST(FakeServerMachine, QuestionsCanCostTime) {
    FakeServerMachine m;
    m.set_cycles_per_question(ticks::kTimerCyclesPerTick / 4);
    std::vector<int32_t> ticks;
    for (int i = 0; i < 9; ++i) ticks.push_back(m.ticks());
    EXPECT_EQ(ticks, (std::vector<int32_t>{0, 0, 0, 1, 1, 1, 1, 2, 2}));
    m.key_waiting();
    EXPECT_EQ(m.ticks(), 2);
    EXPECT_EQ(m.ticks(), 3);
}

TEST(FakeServerMachine, StopsAGameThatSpinsOrWaitsForever) {
    FakeServerMachine m;
    EXPECT_THROW(
        {
            for (;;) m.ticks();
        },
        platform::FakeMachineStop);
    FakeServerMachine quiet;
    EXPECT_THROW(quiet.read_key(), platform::FakeMachineStop);
    FakeServerMachine limited;
    limited.set_tick_limit(50);
    EXPECT_THROW(
        {
            for (;;) limited.idle();
        },
        platform::FakeMachineStop);
}

}  // namespace
