// SPDX-License-Identifier: GPL-2.0-or-later
// On a local disk the server is not woken for a poll that would find nothing new. The same
// scripts run with and without the watch on the directory: the records it writes (bodies and
// ticks), the swap file's bytes and the console on every tick come out the same, with fewer
// sleeps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "swap/change_watch.h"
#include "swap/messages.h"
#include "swap/swap.h"
#include "tests/server/server_test_support.h"
#include "tests/support/directory_changes.h"

namespace servertest {
namespace {

using UnwokenPolls = InTempDir;

// Ticks run from 1 to this one, where Alt+X ends the run. It lies past the last scripted event,
// the login at 2222, so the server still has time to answer that.
constexpr int32_t kQuit = 2600;

struct Played {
    std::vector<Record> records;       // the server's, with their ticks
    // Left empty by play; without_and_with_the_watch fills it in once play has returned, and
    // compares it there along with sleeps.
    std::string file;                  // the swap file at the end
    std::vector<std::string> screens;  // cells, colours and cursor at the start of every tick
    int64_t sleeps = 0;
};

// Flattens the console into one string, three bytes a cell and three more at the end, so that two
// ticks compare with a plain ==. Columns and rows count from 1.
std::string console(const platform::FakeServerMachine& m) {
    std::string out;
    for (int r = 1; r <= platform::kConsoleRows; ++r) {
        for (int c = 1; c <= platform::kConsoleColumns; ++c) {
            const platform::Cell& cell = m.cell(c, r);
            out += {static_cast<char>(cell.byte), static_cast<char>(cell.colour),
                    static_cast<char>(cell.background)};
        }
    }
    out += {static_cast<char>(m.cursor_column()), static_cast<char>(m.current_colour()),
            static_cast<char>(m.current_background())};
    return out;
}

// Turns each record into text such as "alice x @201", so that a failed comparison prints readably
// and a reply written a tick late counts as a difference.
std::vector<std::string> described(const std::vector<Record>& records) {
    std::vector<std::string> out;
    for (const Record& r : records)
        out.push_back(r.to + " " + r.body + " @" + std::to_string(r.tick));
    return out;
}

struct Scenario {
    const char* name;
    std::function<void(platform::FakeServerMachine&)> script;
};

// The lambda keeps the bare pointers until the tick comes, so from and body must outlive the run;
// the string literals passed here do.
void at(platform::FakeServerMachine& m, int32_t tick, const char* from, const char* body) {
    m.at_tick(tick, [from, body] { say(from, body); });
}

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = {
        {"nobody comes", [](platform::FakeServerMachine&) {}},
        {"logins while asleep, on a poll's tick, on the display's, after a quiet stretch",
         [](platform::FakeServerMachine& m) {
             at(m, 241, "alice", "o");
             at(m, 250, "bob", "o");
             at(m, 1505, "carol", "o");
             at(m, 2001, "dave", "o");
             at(m, 2222, "erin", "o");
         }},
        {"answers, roll calls and a flood of records over two deals",
         [](platform::FakeServerMachine& m) {
             at(m, 150, "alice", "o");
             at(m, 433, "alice", "fj99+99+99+99");
             m.at_tick(1300, [] {
                 for (int i = 0; i < 40; ++i) say("alice", "e");
             });
             at(m, 1301, "bob", "o");
         }},
        {"a record for somebody else, then a login",
         [](platform::FakeServerMachine& m) {
             // The file changes here although the record is not addressed to the server.
             m.at_tick(300, [] { Send("alice", "bob", "cHello"); });
             at(m, 377, "bob", "o");
         }},
        {"a probe the server answers itself",
         [](platform::FakeServerMachine& m) {
             m.at_tick(400, [] {
                 Send(messages::kStartingServer, messages::kServer,
                      messages::only(messages::kProbe).text);
             });
         }},
        {"the file cut short, then a login",
         [](platform::FakeServerMachine& m) {
             at(m, 150, "alice", "o");
             // Halving the file can leave the server's read position beyond its end; bob's login
             // is then appended to what remains.
             m.at_tick(502, [] { testsupport::cut_the_file(); });
             at(m, 556, "bob", "o");
         }},
        {"the file replaced by one with a login",
         [](platform::FakeServerMachine& m) {
             at(m, 150, "alice", "o");
             m.at_tick(603, [] {
                 // The literal is split after \x02 because a hex escape takes in every hex digit
                 // that follows: the "da" of dave would become part of it.
                 testsupport::replace_the_file(std::string("\x01\x02") + "dave\x03SERVER\x04o\x05");
             });
         }},
        {"the watch overflows, then a login",
         [](platform::FakeServerMachine& m) {
             m.at_tick(700, [] { testsupport::flood_the_directory(); });
             at(m, 905, "erin", "o");
         }},
        {"a record half written, its rest later",
         [](platform::FakeServerMachine& m) {
             // Neither append is a complete record: the login is whole only at tick 333, when its
             // body and the closing 0x05 arrive.
             m.at_tick(250, [] { append_raw(std::string("\x01\x02") + "fred\x03SERVER"); });
             m.at_tick(333, [] { append_raw("\x04o\x05"); });
         }},
    };
    return all;
}

// Plays one scenario from start-up to Alt+X. The caller has already opened the watch and made the
// fresh directory; here the machine is only told to wake on it.
Played play(const Scenario& scenario, bool watched) {
    Played played;
    platform::FakeServerMachine machine;
    if (watched) machine.wake_on_readable(&Swp_watchfd);
    {
        kalvor_server::Server server{machine};
        Timeline timeline{machine};
        for (int32_t t = 1; t <= kQuit; ++t) {
            // One look per tick, so screens[t - 1] belongs to tick t.
            machine.at_tick(t, [&] { played.screens.push_back(console(machine)); });
        }
        scenario.script(machine);
        machine.press({'n'});
        machine.press_at(kQuit, {0, pc::kAltX});
        EXPECT_EQ(server.run(), 0);
        // The timeline collects at the start of a tick, and none follows the last one, so its
        // records must be fetched before they are copied.
        timeline.flush();
        played.records = timeline.records;
    }
    played.sleeps = machine.idle_calls();
    return played;
}

TEST_F(UnwokenPolls, EveryTickAsWithoutTheWatchWithFewerSleeps) {
    testsupport::without_and_with_the_watch(
        scenarios(), play, [](const Played& plain, const Played& lean) {
            // Equal runs give their common length, here plain.screens.size(). A difference at
            // index 240 is reported as tick 241.
            const size_t at = testsupport::first_difference(lean.screens, plain.screens);
            EXPECT_EQ(at, plain.screens.size())
                << "the console differs at the start of tick " << at + 1;
            EXPECT_EQ(described(lean.records), described(plain.records));
        });
}

}  // namespace
}  // namespace servertest
