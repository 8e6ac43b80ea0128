// SPDX-License-Identifier: GPL-2.0-or-later
// Judging answers: the verdict, the points, the reply bytes, the counters.
#include <cstdio>

#include "arith/js.h"
#include "swap/swap.h"
#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using ServerJudging = ServerGame;

struct Deal {
    int16_t num[4];
    int16_t haveanswer = 1;
};

class Judge {
public:
    Judge(platform::FakeServerMachine& machine, Deal deal, int16_t score) : server_(machine) {
        auto& p = server_.playerdatas[server_.nowplayernumber++];
        std::snprintf(p.name, sizeof p.name, "ann");
        p.score = score;
        for (int i = 0; i < 4; ++i) server_.nowstate.num[i] = deal.num[i];
        server_.nowstate.haveanswer = deal.haveanswer;
        server_.nowstate.thisplayernumber = 1;
        offset_ = GetEnd();
    }
    // The reply to one answer body (what follows the "f").
    std::string answer(const char* answerstr, const char* name = "ann") {
        server_.playeranswer(name, answerstr);
        const std::vector<Record> records = receive_all(name, offset_);
        if (records.size() != 1 || offset_ != GetEnd()) return "<no single reply>";
        return records[0].body;
    }
    // Another player at the table, after ann.
    void seat(const char* name, int16_t score) {
        auto& p = server_.playerdatas[server_.nowplayernumber++];
        std::snprintf(p.name, sizeof p.name, "%s", name);
        p.score = score;
        ++server_.nowstate.thisplayernumber;
    }
    int16_t score(int w = 0) const { return server_.playerdatas[w].score; }
    kalvor_server::Server& server() { return server_; }

private:
    kalvor_server::Server server_;
    int64_t offset_ = 0;
};

TEST_F(ServerJudging, Verdicts) {
    struct Case {
        Deal deal;
        const char* answerstr;
        const char* reply;
        int16_t score_before, score_after;
    };
    const Deal d1234{{1, 2, 3, 4}};
    const Case cases[] = {
        {{{1, 5, 5, 5}}, "j5*(5-1/5)", "k050001000", 100, 150},  // exactly 24 in float
        {{{3, 3, 8, 8}}, "j8/(3-8/3)", "ln0002410", 100, 90},    // 24.0000057 is not 24
        {d1234, "j24", "lu10", 100, 90},
        {d1234, "j2*3*4", "lu10", 100, 90},       // three numbers
        {d1234, "j1+2+3+4+14", "lu10", 100, 90},  // five numbers
        {d1234, "j1+2+3+4", "ln0001010", 100, 90},
        {{{1, 4, 4, 5}}, "j1.5*4*4", "k050001000", 100, 150},  // the point separates 1 and 5
        {d1234, "j1-2-3-4", "ln9999210", 100, 90},             // -8 in ten's complement
        {d1234, "ja+1+2+3+4", "lm10", 100, 90},
        {d1234, "j(1+2+3+4", "lm10", 100, 90},
        {{{13, 2, 1, 1}}, "j013*2-1-1", "k050001000", 100, 150},  // 013 counts as 13
        {d1234, "i", "lt10", 100, 90},
        {{{1, 1, 1, 1}, 0}, "i", "k050001000", 100, 150},
        {d1234, "ix", "lt10", 100, 90},
        {{{1, 5, 5, 5}}, "k5*(5-1/5)", "k050001000", 100, 150},    // any second letter
        {d1234, "j1+2+3+4", "ln0001010", 5, 0},                    // floored at 0, still says 10
        {{{1, 5, 5, 5}}, "j5*(5-1/5)", "k050001000", 9994, 9999},  // capped, still says 50
        // Digit runs wrap in 16 bits: 65537 counts as 1, 65538 as 2. The values lie beyond
        // 16 bits and are sent clamped.
        {d1234, "j65537*2*3*4", "ln3276710", 100, 90},
        {d1234, "j1-65538*3*4", "ln6723210", 100, 90},
    };
    for (const Case& c : cases) {
        Judge judge(machine, c.deal, c.score_before);
        EXPECT_EQ(judge.answer(c.answerstr), c.reply) << c.answerstr;
        EXPECT_EQ(judge.score(), c.score_after) << c.answerstr;
        EXPECT_EQ(judge.server().nowstate.finishedplayernumber, 1);
        EXPECT_EQ(judge.server().nowstate.rightplayernumber, c.reply[0] == 'k' ? 1 : 0);
    }
}

TEST_F(ServerJudging, ShortBodiesAreEmptyExpressions) {
    // "f" alone and "f" with one character: nothing after them is read, whatever an earlier,
    // longer answer left behind.
    for (const char* answerstr : {"", "j", "x"}) {
        Judge judge(machine, Deal{{1, 2, 3, 4}}, 100);
        EXPECT_EQ(judge.answer("j1+2+3+4+0000000000000000000"), "lu10");
        float value = 0;
        const std::string empty = Js("", &value) == -1 ? "lm10" : "lu10";
        EXPECT_EQ(judge.answer(answerstr), empty) << '"' << answerstr << '"';
    }
}

TEST_F(ServerJudging, ValuesThatAreNoNumberStillGetAVerdict) {
    // 10^39 + 1 counts as 1 for the numbers but is beyond single precision: whether the
    // evaluator rejects it or yields an infinity, the verdict goes out and the server goes on.
    struct Case {
        Deal deal;
        const char* answerstr;
    };
    const Case cases[] = {
        {{{1, 2, 3, 4}}, "j1000000000000000000000000000000000000001*2*3*4"},
        {{{1, 2, 3, 4}}, "j-1000000000000000000000000000000000000001*2*3*4"},
        {{{1, 4, 4, 3}}, "j1/(4-4)*3"},
        {{{4, 4, 1, 1}}, "j(4-4)/(1-1)"},
    };
    int infinite = 0;
    for (const Case& c : cases) {
        Judge judge(machine, c.deal, 100);
        float value = 0;
        const bool rejected = Js(c.answerstr + 1, &value) == -1;
        infinite += !rejected;
        EXPECT_EQ(judge.answer(c.answerstr), rejected ? "lm10" : "ln0000010") << c.answerstr;
    }
    EXPECT_GT(infinite, 0) << "no case reached the value that is no number";
}

TEST_F(ServerJudging, LaterRightAnswersEarnLess) {
    struct Case {
        int ticks_after_first;
        const char* reply;
    };
    const Case cases[] = {
        {0, "k050002000"},   {17, "k050002000"},  {18, "k049002001"},  {216, "k038002012"},
        {702, "k011002039"}, {720, "k010002040"}, {810, "k010002045"},
    };
    for (const Case& c : cases) {
        Judge judge(machine, Deal{{1, 5, 5, 5}}, 100);
        EXPECT_EQ(judge.answer("j5*(5-1/5)"), "k050001000");
        pass_ticks(c.ticks_after_first);
        EXPECT_EQ(judge.answer("j5*(5-1/5)"), c.reply) << c.ticks_after_first;
        EXPECT_EQ(judge.server().nowstate.rightplayernumber, 2);
        EXPECT_EQ(judge.server().nowstate.finishedplayernumber, 2);  // the same player twice
    }
}

TEST_F(ServerJudging, FirstRightAnswerAfterAWrongOneEarnsItAll) {
    // A wrong answer is no right one: the deal's first right answer, whoever gave the wrong one,
    // earns the full 50 and starts the clock of the later ones.
    for (const char* wrong_one : {"ann", "bob"}) {
        Judge judge(machine, Deal{{1, 5, 5, 5}}, 100);
        judge.seat("bob", 100);
        pass_ticks(200);
        EXPECT_EQ(judge.answer("j1+5+5+5", wrong_one), "ln0001610") << wrong_one;
        pass_ticks(90);
        EXPECT_EQ(judge.answer("j5*(5-1/5)"), "k050001000") << wrong_one;
        EXPECT_EQ(judge.score(0), wrong_one[0] == 'a' ? 140 : 150) << wrong_one;
        pass_ticks(36);
        EXPECT_EQ(judge.answer("j5*(5-1/5)", "bob"), "k048002002") << wrong_one;
        EXPECT_EQ(judge.server().nowstate.rightplayernumber, 2);
        EXPECT_EQ(judge.server().nowstate.finishedplayernumber, 3);
    }
}

TEST_F(ServerJudging, StrangersGetOnlyAnR) {
    Judge judge(machine, Deal{{1, 5, 5, 5}}, 100);
    EXPECT_EQ(judge.answer("j5*(5-1/5)", "Ann"), "r");
    EXPECT_EQ(judge.score(), 100);
    EXPECT_EQ(judge.server().nowstate.finishedplayernumber, 0);
    EXPECT_EQ(judge.server().nowstate.rightplayernumber, 0);
    EXPECT_EQ(machine.text(6, 6, 3), "   ");  // no mark
}

TEST_F(ServerJudging, NumberCheck) {
    struct Case {
        const char* text;
        int16_t result;
    };
    const Case cases[] = {
        {"1+2+3+4", 1}, {"4*3*2*1", 1},    {"(1+2)*(3+4)", 1}, {"1.2.3.4", 1},
        {"1+2+3", 0},   {"1+2+3+4+5", 0},  {"1+2+3+44", 0},    {"65537+2+3+4", 1},
        {"", 0},        {"0001+2+3+4", 1}, {"1+2+3+4\xff", 1}, {"\xb1+2+3+4", 0},
    };
    Judge judge(machine, Deal{{4, 2, 3, 1}}, 100);
    for (const Case& c : cases) {
        EXPECT_EQ(judge.server().comp4num(c.text), c.result) << c.text;
    }
}

}  // namespace
}  // namespace servertest
