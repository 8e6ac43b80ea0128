// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/kalvor/client_test_support.h"

#include <stdlib.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "platform/pc/ticks.h"
#include "swap/swap.h"

namespace clienttest {

// Each call reads from offset 0, so a later call returns the earlier records again, in file order.
std::vector<Record> sent_by(const std::string& name) {
    int64_t offset = 0;
    std::vector<Record> out;
    for (Record& r : read_records(offset)) {
        if (r.from == name) out.push_back(r);
    }
    return out;
}

void append_raw(const std::string& bytes) {
    // Binary mode keeps the framing bytes unchanged, and the stream closes on return, so the bytes
    // are in the file before the next read.
    std::ofstream out(kSwapFileName, std::ios::binary | std::ios::app);
    out << bytes;
}

::testing::AssertionResult shows_text(const platform::Frame& frame, int x, int y,
                                      const std::string& text, int colour) {
    // The text is drawn alone on a second frame at the same place, which serves as the mask of ink
    // pixels.
    platform::Frame glyphs;
    glyphs.set_colour(pc::kWhite);
    glyphs.text(x, y, text, 1);
    for (int dy = 0; dy < 8; ++dy) {
        // Cells are 8 by 8, so "alice" compares 40 by 8 pixels; an empty text compares none and
        // passes.
        for (int dx = 0; dx < 8 * static_cast<int>(text.size()); ++dx) {
            const bool ink = glyphs.pixel(x + dx, y + dy) == pc::kWhite;
            const bool coloured = frame.pixel(x + dx, y + dy) == colour;
            // A mismatch either way fails: ink in another colour, or `colour` showing between the
            // strokes.
            if (ink != coloured) {
                return ::testing::AssertionFailure()
                       << "\"" << text << "\" in colour " << colour << " at (" << x << ", " << y
                       << "): pixel (" << x + dx << ", " << y + dy << ") is "
                       << int(frame.pixel(x + dx, y + dy));
            }
        }
    }
    return ::testing::AssertionSuccess();
}

void ClientGame::say_at(int32_t tick, const std::string& to, const std::string& body,
                        const std::string& from) {
    // The strings are captured by copy because the lambda runs at `tick`, after this call has
    // returned.
    machine.at_tick(tick, [to, body, from] { Send(from.c_str(), to.c_str(), body.c_str()); });
}

bool ClientGame::run_program() {
    try {
        // A non-zero result fails the test but still returns true; only a stop by the fake machine
        // gives false.
        EXPECT_EQ(client.run(), 0);
        return true;
    } catch (const platform::FakePlayerStop& stop) {
        ADD_FAILURE() << "the program did not end: " << stop.what();
        return false;
    }
}

std::vector<std::string> ClientGame::dialog_tail(int n) const {
    std::vector<std::string> out;
    // The newest line is last in the array; n must lie within 0..kDialogLines.
    for (int i = kalvor_client::kDialogLines - n; i < kalvor_client::kDialogLines; ++i) {
        out.emplace_back(client.dialogstate[i].str);
    }
    return out;
}

void ClientGame::logged_in(int seconds) {
    // The reset comes first, so that it cannot undo the names and period set below.
    client.reset();
    std::snprintf(client.myname, sizeof client.myname, "alice");
    std::snprintf(client.receivemyname, sizeof client.receivemyname, "alice,ALL");
    period(machine.ticks(), machine.ticks() + ticks::of_seconds(seconds));
}

void ClientGame::period(int64_t start, int64_t end) {
    client.nowstate.starttime = static_cast<int32_t>(start);
    client.nowstate.endtime = static_cast<int32_t>(end);
}

void ClientGame::play_until(int32_t quit_tick) {
    // The key is scheduled beforehand because play() returns only once the loop ends.
    machine.press_extended_at(quit_tick, pc::kAltX);
    try {
        EXPECT_EQ(client.play(), 1);
    } catch (const platform::FakePlayerStop& stop) {
        ADD_FAILURE() << "the playing loop did not return: " << stop.what();
    }
}

void ClientGame::pass_ticks(int n) {
    for (int i = 0; i < n; ++i) machine.idle();
}

}  // namespace clienttest
