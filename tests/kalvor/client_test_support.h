// SPDX-License-Identifier: GPL-2.0-or-later
// What the player's-program tests share: a fresh directory per test, the swap file's records,
// a client on the fake player machine, scripted server replies and checks of drawn text.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kalvor/client.h"
#include "platform/fake/fake_player_machine.h"
#include "platform/pc/keycodes.h"  // the tests name the keys they press and the colours they see
#include "platform/pc/palette.h"
#include "tests/support/bodies.h"
#include "tests/support/game_dir.h"

namespace clienttest {

using Record = testsupport::SwapRecord;
using testsupport::read_records;
// Every record the client wrote (sender other than "SERVER" and the test's own "bob").
std::vector<Record> sent_by(const std::string& name);
// Appends bytes to the swap file as they are.
void append_raw(const std::string& bytes);

using testsupport::deal_body;
using testsupport::digits;

// Whether `text` is drawn at (x, y) at scale 1 in `colour`: every pixel of its glyphs in that
// colour and none of the other pixels of its cells.
::testing::AssertionResult shows_text(const platform::Frame& frame, int x, int y,
                                      const std::string& text, int colour);

// Every test runs in a directory of its own, where the swap file is ./kalvor.swp.
using InTempDir = testsupport::InGameDir;

// A client on a fake machine.
class ClientGame : public InTempDir {
protected:
    platform::FakePlayerMachine machine;
    kalvor_client::Client client{machine};

    // A record from `from` (the server unless told) to `to`, written at the start of `tick`.
    void say_at(int32_t tick, const std::string& to, const std::string& body,
                const std::string& from = "SERVER");
    // Runs the whole program until it ends; false when the fake machine stopped it.
    bool run_program();
    // The dialog log's lines, oldest first, and the newest n of them.
    std::vector<std::string> dialog_tail(int n) const;
    // The state of a freshly logged-in client, as the login leaves it, named "alice", with a
    // period of `seconds` from now.
    void logged_in(int seconds = 60);
    // The period the time bar shows, as the login or a deal sets it: from `start` to `end`.
    void period(int64_t start, int64_t end);
    // Runs the playing loop; Alt+X at `quit_tick` ends it.
    void play_until(int32_t quit_tick);
    // Moves the fake clock on by n ticks.
    void pass_ticks(int n);
};

}  // namespace clienttest
