// SPDX-License-Identifier: GPL-2.0-or-later
// On a local disk the server is not woken for a poll that would find nothing new. The same
// scripts run with and without the watch on the directory: the records it writes (bodies and
// ticks), the swap file's bytes and the console on every tick come out the same, with fewer
// sleeps.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "swap/change_watch.h"
#include "swap/messages.h"
#include "swap/swap.h"
#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

constexpr int32_t kQuit = 2600;

struct Played {
    std::vector<Record> records;       // the server's, with their ticks
    std::string file;                  // the swap file at the end
    std::vector<std::string> screens;  // cells, colours and cursor at the start of every tick
    int64_t sleeps = 0;
};

std::string file_bytes() {
    std::ifstream in(kSwapFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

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

// Many notices at once, of two names by turns so that none merges with the one before: more
// than the kernel queues, so that the watch overflows.
void flood_the_directory() {
    std::ofstream a("a.txt", std::ios::binary);
    std::ofstream b("b.txt", std::ios::binary);
    for (int i = 0; i < 20000; ++i) {
        a << 'x' << std::flush;
        b << 'x' << std::flush;
    }
}

void cut_the_file() {
    std::filesystem::resize_file(kSwapFileName, std::filesystem::file_size(kSwapFileName) / 2);
}

// A fresh file with a login in it takes the old one's place.
void replace_the_file() {
    {
        std::ofstream out("fresh.swp", std::ios::binary);
        out << "\x01\x02"
            << "dave"
            << "\x03"
            << "SERVER"
            << "\x04"
            << "o"
            << "\x05";
    }
    std::filesystem::rename("fresh.swp", kSwapFileName);
}

struct Scenario {
    const char* name;
    std::function<void(platform::FakeServerMachine&)> script;
};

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
             m.at_tick(502, [] { cut_the_file(); });
             at(m, 556, "bob", "o");
         }},
        {"the file replaced by one with a login",
         [](platform::FakeServerMachine& m) {
             at(m, 150, "alice", "o");
             m.at_tick(603, [] { replace_the_file(); });
         }},
        {"the watch overflows, then a login",
         [](platform::FakeServerMachine& m) {
             m.at_tick(700, [] { flood_the_directory(); });
             at(m, 905, "erin", "o");
         }},
        {"a record half written, its rest later",
         [](platform::FakeServerMachine& m) {
             m.at_tick(250, [] { append_raw(std::string("\x01\x02") + "fred\x03SERVER"); });
             m.at_tick(333, [] { append_raw("\x04o\x05"); });
         }},
    };
    return all;
}

Played play(const Scenario& scenario, bool watched) {
    const testsupport::TempDir dir("kalvor-unwoken");
    Played played;
    platform::FakeServerMachine machine;
    if (watched) {
        EXPECT_TRUE(Swp_watch());
        machine.wake_on_readable(&Swp_watchfd);
    }
    {
        kalvor_server::Server server{machine};
        Timeline timeline{machine};
        for (int32_t t = 1; t <= kQuit; ++t) {
            machine.at_tick(t, [&] { played.screens.push_back(console(machine)); });
        }
        scenario.script(machine);
        machine.press({'n'});
        machine.press_at(kQuit, {0, pc::kAltX});
        EXPECT_EQ(server.run(), 0);
        timeline.flush();
        played.records = timeline.records;
    }
    played.file = file_bytes();
    played.sleeps = machine.idle_calls();
    Swp_unwatch();
    return played;
}

using UnwokenPolls = InTempDir;

TEST_F(UnwokenPolls, EveryTickAsWithoutTheWatchWithFewerSleeps) {
    for (const Scenario& s : scenarios()) {
        SCOPED_TRACE(s.name);
        const Played plain = play(s, false);
        const Played lean = play(s, true);
        ASSERT_EQ(lean.records.size(), plain.records.size());
        for (size_t i = 0; i < plain.records.size(); ++i) {
            const Record& p = plain.records[i];
            const Record& l = lean.records[i];
            EXPECT_EQ(l.to + " " + l.body + " @" + std::to_string(l.tick),
                      p.to + " " + p.body + " @" + std::to_string(p.tick));
        }
        EXPECT_EQ(lean.file, plain.file);
        ASSERT_EQ(lean.screens.size(), plain.screens.size());
        for (size_t t = 0; t < plain.screens.size(); ++t) {
            if (lean.screens[t] != plain.screens[t]) {
                ADD_FAILURE() << "the console differs at the start of tick " << t + 1;
                break;
            }
        }
        EXPECT_LT(lean.sleeps, plain.sleeps);
    }
}

}  // namespace
}  // namespace servertest
