// SPDX-License-Identifier: GPL-2.0-or-later
// The operation panel's key step: rows, typing, the answer, the "No Answer" claim, chat with its
// 50-tick block, Alt+X; and the bodies it sends.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/kalvor/client_test_support.h"

namespace clienttest {
namespace {

class Panel : public ClientGame {
protected:
    void SetUp() override {
        ClientGame::SetUp();
        logged_in();
        pass_ticks(1);  // chat may go once now is past 0
    }
    // Runs the key step until no key waits, as the playing loop does within one tick.
    void keys() {
        while (machine.key_waiting()) client.doingkey();
    }
    std::vector<std::string> bodies_to(const std::string& to) {
        std::vector<std::string> out;
        for (const Record& r : sent_by("alice")) {
            if (r.to == to) out.push_back(r.body);
        }
        return out;
    }
};

TEST_F(Panel, AnswerIsSentOncePerDeal) {
    client.setdoing(kalvor_client::Phase::kAnswering);
    machine.type("(1+2)*8\r");
    keys();
    EXPECT_EQ(bodies_to("SERVER"), (std::vector<std::string>{"fj(1+2)*8"}));
    EXPECT_EQ(client.doing, kalvor_client::Phase::kFinishing);
    EXPECT_STREQ(client.keystate.answer, "");
    EXPECT_EQ(dialog_tail(1), (std::vector<std::string>{"This one: (1+2)*8, right?"}));
    EXPECT_EQ(client.dialogstate[12].color, pc::kLightCyan);
    EXPECT_EQ(machine.frame().pixel(455, 270), pc::kDarkGrey);  // the answer indicator
    // While finishing, Enter does nothing and the text stays.
    machine.type("3*8\r");
    keys();
    EXPECT_EQ(bodies_to("SERVER").size(), 1u);
    EXPECT_STREQ(client.keystate.answer, "3*8");
}

TEST_F(Panel, EnterDoesNothingBeforeTheFirstDeal) {
    machine.type("3*8\r");
    keys();
    EXPECT_TRUE(sent_by("alice").empty());
    EXPECT_STREQ(client.keystate.answer, "3*8");
}

TEST_F(Panel, EmptyAnswerIsSentToo) {
    client.setdoing(kalvor_client::Phase::kAnswering);
    machine.press(pc::kEnter);
    keys();
    EXPECT_EQ(bodies_to("SERVER"), (std::vector<std::string>{"fj"}));
    EXPECT_EQ(dialog_tail(1), (std::vector<std::string>{"This one: , right?"}));
}

TEST_F(Panel, NoAnswerClaimKeepsTheAnswerLine) {
    client.setdoing(kalvor_client::Phase::kAnswering);
    machine.type("1+2");
    machine.press_extended(pc::kDown);
    machine.press(pc::kEnter);
    keys();
    EXPECT_EQ(bodies_to("SERVER"), (std::vector<std::string>{"fi"}));
    EXPECT_EQ(client.doing, kalvor_client::Phase::kFinishing);
    EXPECT_STREQ(client.keystate.answer, "1+2");
    EXPECT_EQ(dialog_tail(1), (std::vector<std::string>{"Oh, I think it is 'No Answer', right?"}));
    EXPECT_EQ(client.dialogstate[12].color, pc::kLightCyan);
}

TEST_F(Panel, RowsStopAtTheEndsAndTypingOnTheClaimRowChangesNothing) {
    machine.press_extended(pc::kUp);  // Up on the answer line
    keys();
    EXPECT_EQ(client.keystate.w, 0);
    for (int i = 0; i < 3; ++i) machine.press_extended(pc::kDown);
    keys();
    EXPECT_EQ(client.keystate.w, 2);
    machine.press_extended(pc::kUp);
    machine.type("ab");
    machine.press(pc::kBackspace);
    keys();
    EXPECT_EQ(client.keystate.w, 1);
    EXPECT_STREQ(client.keystate.answer, "");
    EXPECT_STREQ(client.keystate.talk, "");
    // The selected row's dot is light red, the others black.
    EXPECT_EQ(machine.frame().pixel(45, 289), pc::kLightRed);
    EXPECT_EQ(machine.frame().pixel(45, 274), pc::kBlack);
    EXPECT_EQ(machine.frame().pixel(45, 320), pc::kBlack);
}

TEST_F(Panel, LinesTakeFortyEightCharactersAndBackspace) {
    machine.type(std::string(15, 'a'));
    keys();
    machine.type(std::string(15, 'b'));
    keys();
    machine.type(std::string(15, 'c'));
    keys();
    machine.type(std::string(5, 'd'));
    keys();
    EXPECT_EQ(std::string(client.keystate.answer),
              std::string(15, 'a') + std::string(15, 'b') + std::string(15, 'c') + "ddd");
    EXPECT_EQ(client.keystate.answerl, 48);
    machine.press(pc::kBackspace);
    machine.press(pc::kBackspace);
    keys();
    EXPECT_EQ(client.keystate.answerl, 46);
    EXPECT_EQ(std::string(client.keystate.answer).substr(44), "cd");
    // Control keys, Esc and bytes 128 to 255 are ignored; so is Backspace on an empty line.
    machine.press_extended(pc::kDown);
    machine.press_extended(pc::kDown);
    for (int k : {pc::kEsc, pc::kTab, 200, pc::kBackspace, 1, int{'x'}}) machine.press(k);
    keys();
    EXPECT_STREQ(client.keystate.talk, "x");
}

TEST_F(Panel, TalkLineIsSentToAllAndBlocksFiftyTicks) {
    machine.press_extended(pc::kDown);
    machine.press_extended(pc::kDown);
    machine.type("hi\r");
    keys();  // tick 1: sent, the next one may go at 52
    EXPECT_EQ(bodies_to("ALL"), (std::vector<std::string>{"shi"}));
    EXPECT_STREQ(client.keystate.talk, "");
    EXPECT_EQ(client.nextcantalktime, 51);
    EXPECT_EQ(machine.frame().pixel(455, 316), pc::kDarkGrey);

    pass_ticks(50);
    machine.type("yo\r");
    keys();  // tick 51: still blocked, the text is kept
    EXPECT_EQ(bodies_to("ALL").size(), 1u);
    EXPECT_STREQ(client.keystate.talk, "yo");
    pass_ticks(1);
    client.doingkey();  // tick 52: the block ends and the talk box turns magenta, key or no key
    EXPECT_EQ(machine.frame().pixel(455, 316), pc::kMagenta);
    machine.press(pc::kEnter);
    keys();
    EXPECT_EQ(bodies_to("ALL"), (std::vector<std::string>{"shi", "syo"}));
}

TEST_F(Panel, EmptyTalkLineIsSentAsS) {
    machine.press_extended(pc::kDown);
    machine.press_extended(pc::kDown);
    machine.press(pc::kEnter);
    keys();
    EXPECT_EQ(bodies_to("ALL"), (std::vector<std::string>{"s"}));
}

TEST_F(Panel, AltXEndsTheKeyStepInEveryPhase) {
    for (int16_t phase : {0, 1, 2}) {
        client.setdoing(static_cast<kalvor_client::Phase>(phase));
        machine.press_extended(pc::kAltX);
        EXPECT_EQ(client.doingkey(), 1);
        EXPECT_EQ(machine.key_waiting(), false);
    }
    machine.press(pc::kEsc);
    EXPECT_EQ(client.doingkey(), 0);
}

TEST_F(Panel, ReturnToTheLoginEmptiesTheLinesButKeepsTheTalkBlock) {
    machine.type("12");
    machine.press_extended(pc::kDown);
    machine.press_extended(pc::kDown);
    machine.type("hey\r");
    machine.type("ab");
    keys();
    client.reset();
    EXPECT_EQ(client.keystate.w, 0);
    EXPECT_STREQ(client.keystate.answer, "");
    EXPECT_STREQ(client.keystate.talk, "");
    EXPECT_EQ(client.nextcantalktime, 51);
}

TEST_F(Panel, OwnChatShowsWhenReadBack) {
    // The loop starts at tick 1 and polls at 1, 11, 21.
    machine.press_extended_at(3, pc::kDown);
    machine.press_extended_at(3, pc::kDown);
    machine.type_at(4, "hello\r");  // sent at 4, read back at the poll at 11
    std::string at11;
    machine.at_tick(11, [&] { at11 = client.talkstate[4].str; });
    play_until(20);
    EXPECT_EQ(at11, "");
    EXPECT_STREQ(client.talkstate[4].str, "alice : hello");
}

}  // namespace
}  // namespace clienttest
