// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/server/server_test_support.h"

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>

#include "arith/answer24.h"
#include "swap/swap.h"

namespace servertest {

std::vector<Record> read_records(int64_t& offset) {
    // The copied records keep the default tick of -1; only Timeline::collect fills it in.
    std::vector<Record> out;
    for (auto& r : testsupport::read_records(offset)) out.push_back({r.from, r.to, r.body});
    return out;
}

std::vector<Record> receive_all(const char* statname, int64_t& position) {
    std::vector<Record> out;
    char from[11];
    char message[101];
    // Receive moves position past what it has read, so a later call with the same variable sees
    // only newer records. Any result but 1 ends the loop.
    while (Receive(from, statname, message, &position) == 1) {
        Record r;
        r.from = from;
        r.to = statname;
        r.body = message;
        out.push_back(r);
    }
    return out;
}

void append_raw(const std::string& bytes) {
    // Binary append keeps the bytes exactly as given and leaves earlier records in place.
    std::ofstream out(kSwapFileName, std::ios::binary | std::ios::app);
    out << bytes;
}

void say(const char* from, const char* body) { Send(from, "SERVER", body); }

Timeline::Timeline(platform::FakeServerMachine& machine) : machine_(machine) {
    // The callback holds `this`, so the timeline must stay where it is for as long as the
    // machine's clock runs.
    machine_.at_tick(1, [this] { watch(1); });
}

void Timeline::collect(int32_t written_in) {
    // offset_ also moves past the records skipped below, so each is looked at once.
    for (Record& r : read_records(offset_)) {
        // Records the test writes itself carry player names; only the server's are timed.
        if (r.from != "SERVER" && r.from != "$$$$$$$") continue;
        r.tick = written_in;
        records.push_back(r);
    }
}

void Timeline::flush() { collect(machine_.ticks()); }

void Timeline::watch(int32_t tick) {
    // This runs at the start of a tick, so whatever is new was written during the one before: a
    // reply written in tick 201 is found by watch(202) and stamped 201. Each call then books the
    // next, which keeps the chain going.
    collect(tick - 1);
    machine_.at_tick(tick + 1, [this, tick] { watch(tick + 1); });
}

std::vector<Record> Timeline::to(const std::string& name) const {
    std::vector<Record> out;
    for (const Record& r : records) {
        if (r.to == name) out.push_back(r);
    }
    return out;
}

std::vector<Record> Timeline::of_kind(char kind) const {
    std::vector<Record> out;
    for (const Record& r : records) {
        if (!r.body.empty() && r.body[0] == kind) out.push_back(r);
    }
    return out;
}

// The pointer goes into `records` and may dangle once a later collect adds to that vector.
const Record* Timeline::last_deal() const {
    for (auto it = records.rbegin(); it != records.rend(); ++it) {
        if (!it->body.empty() && it->body[0] == 'g') return &*it;
    }
    return nullptr;
}

int ServerGame::run(int32_t quit_tick, int key) {
    machine.press({key});
    // An extended key arrives as a 0 followed by its scan code. Records from the final tick need a
    // flush() after the run, as no later watch picks them up.
    machine.press_at(quit_tick, {0, pc::kAltX});
    return server.run();
}

void ServerGame::answer_question(int key) {
    machine.press({key});
    server.welcome();
}

void ServerGame::say_at(int32_t tick, std::string from, std::string body) {
    // The strings are captured by value because the callback runs long after this call has
    // returned.
    machine.at_tick(tick, [from, body] { say(from.c_str(), body.c_str()); });
}

void ExpectedScreen::put(int column, int row, const std::string& text, int colour, int background) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Columns and rows count from 1, the array from 0. Text is not wrapped, so it must fit in
        // its row.
        cells_[row - 1][column - 1 + static_cast<int>(i)] =
            platform::Cell{static_cast<uint8_t>(text[i]), static_cast<uint8_t>(colour),
                           static_cast<uint8_t>(background)};
    }
}

std::string ExpectedScreen::differences(const platform::FakeServerMachine& machine) const {
    std::string out;
    int shown = 0;
    for (int r = 1; r <= platform::kConsoleRows; ++r) {
        for (int c = 1; c <= platform::kConsoleColumns; ++c) {
            const platform::Cell& want = cells_[r - 1][c - 1];
            const platform::Cell& got = machine.cell(c, r);
            const bool same = want.byte == got.byte && want.background == got.background &&
                              (want.byte == ' ' || want.colour == got.colour);
            // Only differing cells raise the count, and the listing stops after 20 of them.
            if (same || ++shown > 20) continue;
            char line[120];
            std::snprintf(line, sizeof line, "(%d,%d): want '%c' %d on %d, got '%c' %d on %d\n", c,
                          r, want.byte, want.colour, want.background, got.byte, got.colour,
                          got.background);
            out += line;
        }
    }
    if (!out.empty()) out += machine.screen();
    return out;
}

std::vector<int> deal_numbers(const std::string& deal) {
    std::vector<int> out;
    // Index 0 holds the kind letter. A number is its character's distance from '0', so values
    // above 9 use the characters after '9': '=' gives 13. A body that is too short makes at()
    // throw.
    for (int i = 1; i <= 4; ++i) out.push_back(static_cast<unsigned char>(deal.at(i)) - '0');
    return out;
}

std::string ServerGame::solution(const std::string& deal) {
    float ok[4];
    const std::vector<int> n = deal_numbers(deal);
    for (int i = 0; i < 4; ++i) ok[i] = static_cast<float>(n[i]);
    char f[100] = "";
    if (answer24(ok, f) != 1) return "";
    return f;
}

void ServerGame::pass_ticks(int n) {
    for (int i = 0; i < n; ++i) machine.idle();
}

void deal(kalvor_server::Server& s, int16_t count, const std::vector<int16_t>& num,
          int32_t endtime) {
    s.nowstate.count = count;
    for (int i = 0; i < 4; ++i) s.nowstate.num[i] = num.at(static_cast<size_t>(i));
    // With 1 here, a claim that the deal has no solution is judged wrong, so the numbers passed in
    // should be solvable.
    s.nowstate.haveanswer = 1;
    deal_ends_at(s, endtime);
}

void deal_ends_at(kalvor_server::Server& s, int32_t endtime) { s.nowstate.endtime = endtime; }

void set_name(kalvor_server::PlayerData& p, const std::string& name) {
    std::strncpy(p.name, name.c_str(), sizeof p.name - 1);
    // strncpy writes no terminator when the name fills the space it is given.
    p.name[sizeof p.name - 1] = 0;
}

}  // namespace servertest
