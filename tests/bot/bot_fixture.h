// SPDX-License-Identifier: GPL-2.0-or-later
// A room of bots on a fake clock in a fresh directory, with the test playing the server: it
// writes the server's records with Send and reads what the bots send, noting the tick.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/pc/clock.h"
#include "tests/support/bodies.h"
#include "tests/support/game_dir.h"
#include "tools/bot/bot_room.h"

struct SeenRecord {
    int32_t tick;
    std::string from;
    std::string body;
};

class BotRoomTest : public testsupport::InGameDir {
protected:
    void TearDown() override;

    void start(const bot::BotSettings& settings);
    // Runs the room on the ticks it asks for, up to and including `tick`.
    void advance_to(int32_t tick);
    void advance(int32_t ticks) { advance_to(clock_.ticks() + ticks); }
    // Lets every player ask to log in and accepts each request.
    void log_everybody_in();
    // Runs tick by tick until `name` has sent a record of `kind` at `since` or later.
    void advance_until_sent(char kind, const std::string& name, int32_t since, int32_t limit = 500);
    // Broadcasts a deal without a top three; `seconds` is the field as sent (seconds left + 3).
    void deal(std::array<int, 4> numbers, int seconds = 63);

    // What the players sent to the server, and what they sent to everybody, from `since` on.
    std::vector<SeenRecord> to_server(char kind, int32_t since = 0) const;
    std::vector<SeenRecord> chat(int32_t since = 0) const;

    platform::FakeClock clock_;
    int wakes_ = 0;  // how often the room has run
    std::ostringstream lines_;
    std::unique_ptr<bot::BotRoom> room_;

private:
    void collect();

    int32_t next_ = 0;
    int64_t server_pos_ = 0;
    int64_t all_pos_ = 0;
    std::vector<SeenRecord> to_server_;
    std::vector<SeenRecord> to_all_;
};

using testsupport::deal_body;

// The server's verdict on an answer body for a deal of these numbers, from the server's own
// judging on a fake machine: "right", or what is wrong: "claim", "broken", "numbers", "value".
std::string judged(const std::string& body, std::array<int, 4> numbers);
inline bool judged_right(const std::string& body, std::array<int, 4> numbers) {
    return judged(body, numbers) == "right";
}
