// SPDX-License-Identifier: GPL-2.0-or-later
// The console cell by cell, text and colours: at a deal's start, after a login, after verdicts.
#include <cstdio>
#include <utility>

#include "swap/swap.h"
#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using ServerConsole = ServerGame;
using Players = std::vector<std::pair<std::string, int>>;

// The format must hold exactly one int conversion. Text beyond 31 characters would be cut by
// snprintf.
std::string format(const char* f, int a) {
    char text[32];
    std::snprintf(text, sizeof text, f, a);
    return text;
}

// The dealing screen as the operator should see it.
ExpectedScreen deal_screen(int online, int count, const std::vector<int>& num,
                           const Players& players, int seconds_left = -1) {
    ExpectedScreen s;
    s.put(1, 1, std::string(30, ' ') + "* KALVOR SERVER *" + std::string(31, ' '), pc::kYellow,
          pc::kBlue);
    s.put(8, 4, format(" %2d Online ", online), pc::kWhite, pc::kBrown);
    std::string play = format(" PLAY %03d :", count);
    for (int n : num) play += format(" %02d", n);
    s.put(26, 4, play + " ", pc::kWhite, pc::kBrown);
    // The default of -1 leaves the field blank, as it is until p_limittime first runs. With a time
    // the text is 14 cells wide, columns 57 to 70.
    if (seconds_left >= 0) {
        s.put(57, 4, format("Limit Time:%3d", seconds_left), pc::kWhite, pc::kBrown);
    }
    // Three columns of 15 slots: number, name and score on blue, a blue mark field.
    const int columns[3] = {6, 29, 52};
    // Slots run down a column before moving right: slot index 16, shown as 17, gives 16 / 15 = 1
    // and 16 % 15 = 1, so column 29, row 7.
    for (int slot = 0; slot < 45; ++slot) {
        const int x = columns[slot / 15];
        const int y = 6 + slot % 15;
        const bool used = slot < static_cast<int>(players.size());
        s.put(x, y, format("%02d", slot + 1) + " ", pc::kYellow, pc::kBlack);
        std::string name = used ? players[slot].first : "";
        // resize both pads short names with blanks and cuts long ones, so the name always fills
        // ten cells.
        name.resize(10, ' ');
        s.put(x + 3, y, name, pc::kYellow, pc::kBlue);
        s.put(x + 13, y, " ", pc::kYellow, pc::kBlack);
        s.put(x + 14, y, used ? format("%04d", players[slot].second) : "    ", pc::kYellow,
              pc::kBlue);
        s.put(x + 18, y, " ", pc::kYellow, pc::kBlack);
        s.put(x + 19, y, "   ", pc::kYellow, pc::kBlue);
    }
    s.put(35, 23, "Alt+X : Exit", pc::kYellow, pc::kRed);
    return s;
}

// Writes straight into the table without the login path: nothing is sorted, checked for repeats or
// sent, so callers add players in the order they want to see them.
void add_player(kalvor_server::Server& s, const std::string& name, int16_t score) {
    auto& p = s.playerdatas[s.nowplayernumber++];
    set_name(p, name.c_str());
    p.score = score;
    p.logined = 0;
}

// p_limittime is left out on purpose of this sequence: the time field stays blank at a deal's
// start, and tests that want it call it themselves.
void draw_deal_start(kalvor_server::Server& s) {
    s.initscreen();
    s.p_online();
    s.p_number();
    s.p_player();
}

TEST_F(ServerConsole, AtADealStartAndAfterItsFirstTimeDisplay) {
    say_at(200, "alice", "o");  // the second deal starts at 255 with alice
    std::string at_start, after_time;
    machine.at_tick(257, [&] {  // the timeline has seen the deal by then
        at_start = deal_screen(1, 2, deal_numbers(timeline.last_deal()->body), {{"alice", 100}})
                       .differences(machine);
    });
    // The display was last redrawn at tick 260, and the deal ends at 255 + 1080 = 1335, so (1335 -
    // 260) / 18 gives 59 seconds.
    machine.at_tick(261, [&] {
        after_time = deal_screen(1, 2, deal_numbers(timeline.last_deal()->body), {{"alice", 100}},
                                 (1335 - 260) / 18)
                         .differences(machine);
    });
    EXPECT_EQ(run(300), 0);
    EXPECT_EQ(at_start, "");
    EXPECT_EQ(after_time, "");
}

TEST_F(ServerConsole, FieldWidths) {
    // No players, small numbers with leading zeros; then more than 45 players, the online
    // count in three digits and only the first 45 in the grid.
    deal(server, 7, {1, 9, 10, 13}, 1080);
    draw_deal_start(server);
    EXPECT_EQ(deal_screen(0, 7, {1, 9, 10, 13}, {}).differences(machine), "");

    Players players;
    for (int i = 0; i < 120; ++i) {
        // Falling scores make the order of insertion the score order too, and 9000 down to 8881
        // fits the int16_t score.
        players.emplace_back(format("pl%03d", i), 9000 - i);
        add_player(server, players.back().first, static_cast<int16_t>(players.back().second));
    }
    deal(server, 123, {13, 12, 11, 2}, 1080);
    draw_deal_start(server);
    ExpectedScreen want =
        deal_screen(120, 123, {13, 12, 11, 2}, Players(players.begin(), players.begin() + 45));
    // The width in %2d is only a minimum, so 120 stretches the field from eleven cells to twelve.
    // The literal pins that text without relying on format.
    want.put(8, 4, " 120 Online ", pc::kWhite, pc::kBrown);
    EXPECT_EQ(want.differences(machine), "");
}

TEST_F(ServerConsole, AfterALoginTheGridIsRedrawnInTheNewOrder) {
    add_player(server, "carol", 300);
    add_player(server, "dave", 200);
    deal(server, 5, {2, 3, 4, 6}, 1080);
    draw_deal_start(server);
    server.p_limittime();
    server.playeranswer("dave", "j99");  // a mark on dave's slot
    // Proves that the mark is on the screen; without this, the later comparison could not show
    // that the login removed it. Dave's expected score is already 190, as the wrong answer cost
    // him 10.
    ASSERT_NE(
        deal_screen(2, 5, {2, 3, 4, 6}, {{"carol", 300}, {"dave", 190}}, 60).differences(machine),
        "");

    // A newcomer starts 50 below the weakest and, present, heads the table; the marks go.
    server.ifrepeatname("erin");
    // The weakest score is dave's 190, so erin gets 190 - 50 = 140 and still stands first. The
    // time stays at 60 because the clock has not moved.
    EXPECT_EQ(deal_screen(3, 5, {2, 3, 4, 6}, {{"erin", 140}, {"carol", 300}, {"dave", 190}}, 60)
                  .differences(machine),
              "");
    // A refused name redraws as well.
    server.playeranswer("carol", "j99");
    // The name is taken, so the count stays at 3 and no row is added, but the redraw wipes carol's
    // mark and shows her 290.
    server.ifrepeatname("carol");
    EXPECT_EQ(deal_screen(3, 5, {2, 3, 4, 6}, {{"erin", 140}, {"carol", 290}, {"dave", 190}}, 60)
                  .differences(machine),
              "");
    // The grid leaves the text yellow: the next mark is written in it.
    EXPECT_EQ(machine.current_colour(), pc::kYellow);
}

TEST_F(ServerConsole, VerdictMarks) {
    struct Case {
        // Decides the colour of the mark, which is written in whatever text colour was set last:
        // yellow after the grid, white after the time display.
        bool time_shown_last;  // p_limittime ran after the grid was drawn
        const char* answer;
        const char* mark;
        int background;
        int colour;
    };
    // With 1, 5, 5, 5 dealt, 5*(5-1/5) is 5 * 4.8 = 24 and earns 50, while 1+5+5+5 is 16 and costs
    // 10. The body "i" carries no expression and costs 10 as well.
    const Case cases[] = {
        {false, "j5*(5-1/5)", "+50", pc::kRed, pc::kYellow},
        {false, "j1+5+5+5", "-10", pc::kGreen, pc::kYellow},
        {true, "j5*(5-1/5)", "+50", pc::kRed, pc::kWhite},
        {true, "i", "-10", pc::kGreen, pc::kWhite},
    };
    for (const Case& c : cases) {
        // A fresh server for each case keeps scores and players from carrying over; the machine is
        // shared, so the deal's end is counted from its current tick.
        kalvor_server::Server s(machine);
        Players players;
        for (int i = 0; i < 17; ++i) {
            players.emplace_back(format("p%02d", i), 5000 - i);
            add_player(s, players.back().first, static_cast<int16_t>(players.back().second));
        }
        deal(s, 1, {1, 5, 5, 5}, machine.ticks() + 1080);
        draw_deal_start(s);
        if (c.time_shown_last) s.p_limittime();
        s.playeranswer("p16", c.answer);  // slot 17: column 29, row 7

        ExpectedScreen want =
            deal_screen(17, 1, {1, 5, 5, 5}, players, c.time_shown_last ? 60 : -1);
        // Only the slot number and the mark field, at 29 + 19 = 48, change. The score cell keeps
        // its old value, which is why players still holds the score from before the verdict.
        want.put(29, 7, "17", c.colour, c.background);
        want.put(48, 7, c.mark, c.colour, c.background);
        EXPECT_EQ(want.differences(machine), "") << c.answer;
    }
}

TEST_F(ServerConsole, NoMarkBeyondTheGrid) {
    Players players;
    for (int i = 0; i < 46; ++i) {
        players.emplace_back(format("p%02d", i), 5000 - i);
        add_player(server, players.back().first, static_cast<int16_t>(players.back().second));
    }
    deal(server, 1, {1, 5, 5, 5}, 1080);
    draw_deal_start(server);
    // Taken before the answer, so that the first record read from here is the reply to it.
    int64_t offset = GetEnd();
    server.playeranswer("p45", "j5*(5-1/5)");
    // The 46th player has no slot, so the whole screen must stay as drawn, yet the answer still
    // counts: 5000 - 45 + 50 = 5005.
    EXPECT_EQ(deal_screen(46, 1, {1, 5, 5, 5}, Players(players.begin(), players.begin() + 45))
                  .differences(machine),
              "");
    EXPECT_EQ(read_records(offset).at(0).body, "k050001000");
    EXPECT_EQ(server.playerdatas[45].score, 5005);
}

TEST_F(ServerConsole, TimeDisplay) {
    struct Case {
        int32_t endtime_from_now;
        const char* shown;
    };
    // Whole seconds are rounded down, 18 ticks to each: 1080 gives 60, 1079 gives 59 and 17 gives
    // 0. A deal past its end shows 0, not a negative time.
    for (Case c : {Case{1080, "Limit Time: 60"}, Case{1079, "Limit Time: 59"},
                   Case{17, "Limit Time:  0"}, Case{0, "Limit Time:  0"},
                   Case{-18, "Limit Time:  0"}, Case{-100000, "Limit Time:  0"}}) {
        deal_ends_at(server, machine.ticks() + c.endtime_from_now);
        server.p_limittime();
        EXPECT_EQ(machine.text(57, 4, 14), c.shown) << c.endtime_from_now;
        // Columns 57 and 70 are the first and last cells of the field, so the colours are sampled
        // at both ends.
        EXPECT_EQ(machine.cell(57, 4).background, pc::kBrown);
        EXPECT_EQ(machine.cell(70, 4).colour, pc::kWhite);
    }
}

TEST_F(ServerConsole, NamesAreWrittenAsTheirBytes) {
    add_player(server, "\x1b[2J\xc8\xcd", 100);
    draw_deal_start(server);
    // The name's six bytes and four blanks fill the ten cells at 6 + 3 = 9. The escape byte must
    // land in a cell like any other and not act as a terminal command.
    EXPECT_EQ(machine.text(9, 6, 10), std::string("\x1b[2J\xc8\xcd    "));
}

}  // namespace
}  // namespace servertest
