// The player's screens, frame by frame, against reviewed golden images: the title screen, every
// state of the login dialog, and the playing screen through a deal, its verdicts and chat.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "swap/swap.h"
#include "tests/kalvor/client_test_support.h"
#include "tests/support/png.h"

namespace clienttest {
namespace {

class Golden : public ClientGame {
protected:
    // The frame as it is at the start of `tick`, before that tick's pass.
    std::shared_ptr<platform::Frame> frame_at(int32_t tick) {
        auto copy = std::make_shared<platform::Frame>();
        machine.at_tick(tick, [this, copy] { *copy = machine.frame(); });
        return copy;
    }
    static std::string golden(const std::string& name) {
        return "tests/kalvor/golden/" + name + ".png";
    }
};

TEST_F(Golden, TitleScreen) {
    client.firstscreen();
    EXPECT_TRUE(testpng::compare_with_golden(machine.frame(), golden("title_screen")));
}

TEST_F(Golden, LoginNameEntry) {
    machine.type_at(1, "alice");
    auto entry = frame_at(3);  // the cursor is shown from tick 2 to 4
    machine.press_at(5, 27);
    ASSERT_TRUE(run_program());
    EXPECT_TRUE(testpng::compare_with_golden(*entry, golden("login_name_entry")));
}

TEST_F(Golden, LoginWaitingAndAccepted) {
    machine.type_at(1, "alice\r");
    say_at(5, "alice", "q059");
    auto waiting = frame_at(10);
    auto accepted = frame_at(30);
    machine.press_extended_at(45, 45);
    machine.press_at(50, 27);
    ASSERT_TRUE(run_program());
    EXPECT_TRUE(testpng::compare_with_golden(*waiting, golden("login_waiting")));
    EXPECT_TRUE(testpng::compare_with_golden(*accepted, golden("login_accepted")));
}

struct Failure {
    const char* name;
    const char* reply;  // nothing for no server
    int32_t shown_at;
};

class GoldenFailure : public Golden, public ::testing::WithParamInterface<Failure> {};

TEST_P(GoldenFailure, LoginRefused) {
    machine.type_at(1, "alice\r");
    if (GetParam().reply[0] != '\0') say_at(5, "alice", GetParam().reply);
    auto shown = frame_at(GetParam().shown_at + 6);
    machine.press_at(GetParam().shown_at + 8, 27);
    machine.press_at(GetParam().shown_at + 10, 27);
    ASSERT_TRUE(run_program());
    EXPECT_TRUE(testpng::compare_with_golden(*shown, golden(GetParam().name)));
}

INSTANTIATE_TEST_SUITE_P(Login, GoldenFailure,
                         ::testing::Values(Failure{"login_name_used", "p", 19},
                                           Failure{"login_server_full", "y", 19},
                                           Failure{"login_no_server", "", 73}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

class GoldenPlaying : public Golden {
protected:
    // Logged in at tick 40, as a real login leaves the clock: the loop polls at 40, 50, ...
    void SetUp() override {
        Golden::SetUp();
        pass_ticks(40);
        logged_in(59);
    }
    // A deal at 45 (read at 50, its tune until 56) with its standing (read at 66).
    void deal_and_standing() {
        say_at(45, "ALL", deal({1, 2, 3, 4}, 3, {{"bob", 120}, {"alice", 100}, {"carol", 90}}, 62));
        say_at(55, "alice", "h" + digits(100, 5) + digits(120, 5) + digits(90, 5) + digits(2, 3));
    }
};

TEST_F(GoldenPlaying, RightAfterLogin) {
    auto first = frame_at(42);
    play_until(43);
    EXPECT_TRUE(testpng::compare_with_golden(*first, golden("playing_after_login")));
}

TEST_F(GoldenPlaying, AfterADeal) {
    deal_and_standing();
    machine.type_at(68, "(1+2+3)*");  // typing shows at once
    auto dealt = frame_at(70);
    play_until(71);
    EXPECT_TRUE(testpng::compare_with_golden(*dealt, golden("playing_after_deal")));
}

TEST_F(GoldenPlaying, AfterARightVerdict) {
    deal_and_standing();
    machine.type_at(68, "(1+2+3)*4\r");
    say_at(75, "alice", "k050001000");  // read at 76
    auto verdict = frame_at(80);
    play_until(81);
    EXPECT_TRUE(testpng::compare_with_golden(*verdict, golden("playing_after_right")));
}

TEST_F(GoldenPlaying, AfterAWrongVerdict) {
    deal_and_standing();
    machine.type_at(68, "1+2+3+4\r");
    say_at(75, "alice", "ln0001010");
    auto verdict = frame_at(80);
    play_until(81);
    EXPECT_TRUE(testpng::compare_with_golden(*verdict, golden("playing_after_wrong")));
}

TEST_F(GoldenPlaying, WithChatLines) {
    deal_and_standing();
    say_at(68, "ALL", "shello all", "bob");
    say_at(68, "ALL", "sgood luck!", "carol");
    machine.press_extended_at(70, 80);
    machine.press_extended_at(70, 80);
    machine.type_at(71, "hi\r");          // sent at 71, read back at 76
    machine.type_at(72, "next line");     // blocked: the talk box is dark grey
    auto chat = frame_at(80);
    play_until(81);
    EXPECT_TRUE(testpng::compare_with_golden(*chat, golden("playing_with_chat")));
}

TEST_F(GoldenPlaying, LoseLine) {
    say_at(45, "alice", "r");
    EXPECT_EQ(client.play(), 1);
    EXPECT_TRUE(testpng::compare_with_golden(machine.frame(), golden("lose_line")));
}

}  // namespace
}  // namespace clienttest
