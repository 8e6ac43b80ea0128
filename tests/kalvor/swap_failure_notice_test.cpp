// SPDX-License-Identifier: GPL-2.0-or-later
// The reason a broken swap file gives, or a game directory that cannot be entered, shown in the
// window before it closes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "kalvor/swap_failure_notice.h"
#include "platform/fake/fake_player_machine.h"
#include "platform/pc/palette.h"

namespace {

using kalvor_client::notice_lines;
using Lines = std::vector<std::string>;

TEST(SwapFailureNotice, ReasonBrokenIntoLines) {
    struct Case {
        std::string reason;
        size_t columns;
        Lines lines;
    };
    const Case cases[] = {
        {"cannot read /srv/kalvor/kalvor.swp: Permission denied",
         78,
         {"cannot read /srv/kalvor/kalvor.swp: Permission denied"}},
        {"cannot append to /a/b/kalvor.swp: No space",
         20,
         {"cannot append to /a/", "b/kalvor.swp: No", "space"}},
        {"abcdefghijklmnopqrstuvwxyz", 10, {"abcdefghij", "klmnopqrst", "uvwxyz"}},
        {"one two", 3, {"one", "two"}},
        {"", 78, {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(notice_lines(c.reason, c.columns), c.lines) << c.reason;
    }
}

TEST(SwapFailureNotice, ShownForSecondsThenTheWindowCloses) {
    // A broken swap file, and a game directory the program cannot enter at its start.
    struct Case {
        std::string heading;
        std::string reason;
        std::function<void(platform::PlayerMachine&, const std::string&)> show;
    };
    const Case cases[] = {
        {"Swap File Wrong.", "cannot append to /srv/kalvor/kalvor.swp: Permission denied",
         [](platform::PlayerMachine& m, const std::string& r) {
             kalvor_client::show_swap_failure(m, r);
         }},
        {"Kalvor cannot start.",
         "kalvor: cannot enter the game directory /srv/room: No such file or directory.",
         [](platform::PlayerMachine& m, const std::string& r) {
             kalvor_client::show_failure(m, "Kalvor cannot start.", r);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.heading);
        platform::FakePlayerMachine machine;
        machine.sound(440);
        c.show(machine, c.reason);
        EXPECT_EQ(machine.sleeps(), std::vector<int>{kalvor_client::kNoticeSeconds});
        EXPECT_TRUE(machine.closed());
        EXPECT_EQ(machine.tones().back().hertz, 0) << "the speaker is silent";

        // The box across the middle of the frame, with the words in it as the font draws them.
        platform::Frame words;
        words.set_colour(pc::kWhite);
        words.text(8, 230, c.heading, 1);
        words.text(8, 242, c.reason, 1);
        const platform::Frame& shown = machine.frame();
        int white = 0;
        for (int y = 226; y <= 254; ++y) {
            for (int x = 1; x < platform::kFrameWidth - 1; ++x) {
                const bool word = words.pixel(x, y) == pc::kWhite;
                white += word;
                ASSERT_EQ(shown.pixel(x, y), word ? pc::kWhite : pc::kRed) << x << "," << y;
            }
        }
        EXPECT_GT(white, 100);
    }
}

}  // namespace
