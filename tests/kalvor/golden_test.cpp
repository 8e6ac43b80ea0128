// SPDX-License-Identifier: GPL-2.0-or-later
// The player's screens, frame by frame, against reviewed golden images: the title screen, every
// state of the login dialog, and the playing screen through a deal, its verdicts and chat.
#include <gtest/gtest.h>

#include <functional>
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
    machine.press_at(5, pc::kEsc);
    ASSERT_TRUE(run_program());
    EXPECT_TRUE(testpng::compare_with_golden(*entry, golden("login_name_entry")));
}

TEST_F(Golden, LoginWaitingAndAccepted) {
    machine.type_at(1, "alice\r");
    say_at(5, "alice", "q059");
    auto waiting = frame_at(10);
    auto accepted = frame_at(30);
    machine.press_extended_at(45, pc::kAltX);
    machine.press_at(50, pc::kEsc);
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
    machine.press_at(GetParam().shown_at + 8, pc::kEsc);
    machine.press_at(GetParam().shown_at + 10, pc::kEsc);
    ASSERT_TRUE(run_program());
    EXPECT_TRUE(testpng::compare_with_golden(*shown, golden(GetParam().name)));
}

INSTANTIATE_TEST_SUITE_P(Login, GoldenFailure,
                         ::testing::Values(Failure{"login_name_used", "p", 19},
                                           Failure{"login_server_full", "y", 19},
                                           Failure{"login_no_server", "", 73}),
                         [](const auto& param_info) { return std::string(param_info.param.name); });

// The playing screen, logged in at tick 40 as a real login leaves the clock (the loop polls at
// 40, 50, ...): what the server and the player do, and the tick whose frame is compared.
class GoldenPlaying;

struct PlayingScreen {
    const char* name;
    bool dealt;  // a deal at 45 (read at 50, its tune until 56) and its standing (read at 66)
    std::function<void(GoldenPlaying&)> script;
    int32_t shot_at;  // the frame at the start of this tick; 0: once the loop has returned
};

void PrintTo(const PlayingScreen& s, std::ostream* os) { *os << s.name; }

class GoldenPlaying : public Golden, public ::testing::WithParamInterface<PlayingScreen> {
public:
    using ClientGame::machine;
    using ClientGame::say_at;
};

TEST_P(GoldenPlaying, Screen) {
    const PlayingScreen& screen = GetParam();
    pass_ticks(40);
    logged_in(59);
    if (screen.dealt) {
        say_at(45, "ALL",
               deal_body({1, 2, 3, 4}, 3, {{"bob", 120}, {"alice", 100}, {"carol", 90}}, 62));
        say_at(55, "alice", "h" + digits(100, 5) + digits(120, 5) + digits(90, 5) + digits(2, 3));
    }
    screen.script(*this);
    if (screen.shot_at == 0) {
        EXPECT_EQ(client.play(), 1);
        EXPECT_TRUE(testpng::compare_with_golden(machine.frame(), golden(screen.name)));
        return;
    }
    auto shot = frame_at(screen.shot_at);
    play_until(screen.shot_at + 1);
    EXPECT_TRUE(testpng::compare_with_golden(*shot, golden(screen.name)));
}

INSTANTIATE_TEST_SUITE_P(
    Playing, GoldenPlaying,
    ::testing::Values(
        PlayingScreen{"playing_after_login", false, [](GoldenPlaying&) {}, 42},
        PlayingScreen{"playing_after_deal", true,
                      [](GoldenPlaying& p) { p.machine.type_at(68, "(1+2+3)*"); },
                      70},  // typing shows at once
        PlayingScreen{"playing_after_right", true,
                      [](GoldenPlaying& p) {
                          p.machine.type_at(68, "(1+2+3)*4\r");
                          p.say_at(75, "alice", "k050001000");  // read at 76
                      },
                      80},
        PlayingScreen{"playing_after_wrong", true,
                      [](GoldenPlaying& p) {
                          p.machine.type_at(68, "1+2+3+4\r");
                          p.say_at(75, "alice", "ln0001010");
                      },
                      80},
        PlayingScreen{"playing_with_chat", true,
                      [](GoldenPlaying& p) {
                          p.say_at(68, "ALL", "shello all", "bob");
                          p.say_at(68, "ALL", "sgood luck!", "carol");
                          p.machine.press_extended_at(70, pc::kDown);
                          p.machine.press_extended_at(70, pc::kDown);
                          p.machine.type_at(71, "hi\r");       // sent at 71, read back at 76
                          p.machine.type_at(72, "next line");  // blocked: the talk box is dark grey
                      },
                      80},
        PlayingScreen{"lose_line", false, [](GoldenPlaying& p) { p.say_at(45, "alice", "r"); }, 0}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace clienttest
