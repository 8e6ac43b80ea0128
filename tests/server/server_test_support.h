// SPDX-License-Identifier: GPL-2.0-or-later
// What the server tests share: a fresh directory per test, the swap file's records as a test
// reads them, and a timeline of the server's records with the tick each was written in.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/fake/fake_server_machine.h"
#include "platform/pc/keycodes.h"  // the tests name the keys they press and the colours they see
#include "platform/pc/palette.h"
#include "server/server.h"
#include "tests/support/bodies.h"
#include "tests/support/game_dir.h"

namespace servertest {

struct Record {
    std::string from, to, body;
    int32_t tick = -1;  // the tick during whose passes the server wrote it (timeline only)
};

// Complete records in the swap file from byte `offset` on; offset moves past them.
std::vector<Record> read_records(int64_t& offset);
// Every record for the names in `statname` from *position on, read as a player reads them.
std::vector<Record> receive_all(const char* statname, int64_t& position);
// Appends bytes to the swap file as they are, for records the swap library would refuse.
void append_raw(const std::string& bytes);
// A record from `from` to "SERVER", through the swap library.
void say(const char* from, const char* body);

// Records the server writes, each with the tick it was written in, by looking at the swap file
// at the start of every tick.
class Timeline {
public:
    explicit Timeline(platform::FakeServerMachine& machine);
    std::vector<Record> records;
    std::vector<Record> to(const std::string& name) const;
    std::vector<Record> of_kind(char kind) const;  // broadcasts and replies by kind letter
    const Record* last_deal() const;               // the latest "g" so far
    void flush();                                  // takes in what the last tick wrote
private:
    void collect(int32_t written_in);
    void watch(int32_t tick);
    platform::FakeServerMachine& machine_;
    int64_t offset_ = 0;
};

// Every test runs in a directory of its own, where the swap file is ./kalvor.swp.
using InTempDir = testsupport::InGameDir;

// A server on a fake machine, with the start-up question answered and the timeline watching.
class ServerGame : public InTempDir {
protected:
    platform::FakeServerMachine machine;
    kalvor_server::Server server{machine};
    Timeline timeline{machine};

    // Answers the question with `key`, quits with Alt+X at `quit_tick`, runs the program.
    int run(int32_t quit_tick, int key = 'n');
    // A record to the server written at the start of `tick`.
    void say_at(int32_t tick, std::string from, std::string body);
    // An expression for 24 from the numbers of a "g" body.
    static std::string solution(const std::string& deal);
    // Moves the fake clock on by `n` ticks.
    void pass_ticks(int n);
    // The start-up question answered as the operator answers it: 'y' lets deals without a
    // solution come, 'n' does not.
    void answer_question(int key);
};

// A screen as the test expects it, cell by cell: everything black unless put.
class ExpectedScreen {
public:
    void put(int column, int row, const std::string& text, int colour, int background);
    // The cells where the console differs, empty when none: byte and background everywhere,
    // the text colour where something is shown.
    std::string differences(const platform::FakeServerMachine& machine) const;

private:
    platform::Cell cells_[platform::kConsoleRows][platform::kConsoleColumns];
};

// The numbers of a "g" body, in deal order.
std::vector<int> deal_numbers(const std::string& deal);

// State a test gives the server where the server's own steps would take too long or a chance.
// The running deal, as makestate leaves a solvable one: its number, its four numbers and the
// tick at which its answering time ends.
void deal(kalvor_server::Server& s, int16_t count, const std::vector<int16_t>& num,
          int32_t endtime);
// The running deal's answering time ends at `endtime`.
void deal_ends_at(kalvor_server::Server& s, int32_t endtime);

// Puts a name into a table entry, cut to 10 bytes.
void set_name(kalvor_server::PlayerData& p, const std::string& name);

using testsupport::digits;

}  // namespace servertest
