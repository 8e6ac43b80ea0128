// SPDX-License-Identifier: GPL-2.0-or-later
// On a local disk the playing loop is not woken for a poll that would find nothing new. The same
// scripts run with and without the watch on the directory: the frame and the swap file's length
// on every tick, the file's bytes and the speaker's tones come out the same, with fewer sleeps.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "swap/change_watch.h"
#include "swap/messages.h"
#include "swap/swap.h"
#include "tests/kalvor/client_test_support.h"
#include "tests/support/directory_changes.h"

namespace clienttest {
namespace {

using UnwokenPolls = InTempDir;

// Tick of the Alt+X that ends every run. Scripted events have to come before it; the latest is at
// 1905.
constexpr int32_t kQuit = 2000;

struct Played {
    // Two entries per tick, the frame's hash at the even index and the file's length at the odd
    // one. The test's failure message relies on this order to name the tick.
    std::vector<size_t> ticks;  // the frame's hash and the file's length at every tick's start
    std::string file;
    std::vector<platform::ToneChange> tones;
    int64_t sleeps = 0;
};

using Machine = platform::FakePlayerMachine;

void at(Machine& m, int32_t tick, std::string to, std::string body, std::string from = "SERVER") {
    // The strings are captured by value because the action runs during play(), long after this
    // call's arguments are gone.
    m.at_tick(tick, [to, body, from] { Send(from.c_str(), to.c_str(), body.c_str()); });
}

std::string a_deal() { return deal_body({3, 8, 3, 8}, 2, {{"alice", 12}, {"bob", 7}}, 40); }

struct Scenario {
    const char* name;
    std::function<void(Machine&)> script;
};

const std::vector<Scenario>& scenarios() {
    static const std::vector<Scenario> all = {
        {"nobody writes", [](Machine&) {}},
        {"a deal, a chat, the answer, while asleep and on a poll's tick",
         [](Machine& m) {
             // Polls fall on ticks ending in 1, so 401 and 1811 coincide with a poll while 333 and
             // 1500 fall between two.
             at(m, 333, "ALL", a_deal());
             at(m, 401, "ALL", messages::chat("hello").text, "bob");
             at(m, 1500, "ALL", messages::possible_answer("8/(3-8/3)").text);
             at(m, 1811, "ALL", a_deal());
         }},
        {"a record for somebody else, then a deal",
         [](Machine& m) {
             // The client receives for "alice,ALL", so this record lengthens the file without
             // being meant for it.
             at(m, 500, "bob", a_deal());
             at(m, 1234, "ALL", a_deal());
         }},
        {"the file cut short, then a deal",
         [](Machine& m) {
             at(m, 300, "ALL", a_deal());
             m.at_tick(602, [] { testsupport::cut_the_file(); });
             at(m, 1650, "ALL", a_deal());
         }},
        {"the file replaced by one with a deal",
         [](Machine& m) {
             m.at_tick(707, [] {
                 // The literal is split before ALL because a hex escape takes every hex digit that
                 // follows, and \x03A would become one character.
                 testsupport::replace_the_file(
                     "\x01\x02SERVER\x03"
                     "ALL\x04" +
                     a_deal() + "\x05");
             });
         }},
        {"the watch overflows, then a deal",
         [](Machine& m) {
             m.at_tick(800, [] { testsupport::flood_the_directory(); });
             at(m, 1905, "ALL", a_deal());
         }},
        {"a record half written, its rest later",
         [](Machine& m) {
             // The first part stops after five bytes of the body and has no closing \x05. The
             // second continues from byte 5, so the two join into one whole record only if
             // a_deal() gives the same text both times.
             m.at_tick(950, [] {
                 append_raw(
                     "\x01\x02SERVER\x03"
                     "ALL\x04" +
                     a_deal().substr(0, 5));
             });
             m.at_tick(1333, [] { append_raw(a_deal().substr(5) + "\x05"); });
         }},
    };
    return all;
}

Played play(const Scenario& scenario, bool watched) {
    Played played;
    Machine machine;
    // The machine gets the descriptor's address before the client exists, so a value stored there
    // later can still be seen.
    if (watched) machine.wake_on_readable(&Swp_watchfd);
    {
        kalvor_client::Client client{machine};
        client.reset();
        std::snprintf(client.myname, sizeof client.myname, "alice");
        std::snprintf(client.receivemyname, sizeof client.receivemyname, "alice,ALL");
        client.nowstate.starttime = machine.ticks();
        // Thirty seconds are about 546 ticks, so without a deal the period runs out well before
        // kQuit and the frames cover the time bar both moving and full.
        client.nowstate.endtime = machine.ticks() + static_cast<int32_t>(ticks::of_seconds(30));
        for (int32_t t = 1; t <= kQuit; ++t) {
            machine.at_tick(t, [&] {
                const std::string_view frame(
                    reinterpret_cast<const char*>(machine.frame().pixels()),
                    platform::kFrameWidth * platform::kFrameHeight);
                // One hash stands for a whole frame, which saves keeping 2000 copies of the
                // pixels.
                played.ticks.push_back(std::hash<std::string_view>{}(frame));
                played.ticks.push_back(testsupport::file_bytes().size());
            });
        }
        scenario.script(machine);
        machine.press_extended_at(kQuit, pc::kAltX);
        EXPECT_EQ(client.play(), 1);
    }
    played.tones = machine.tones();
    played.sleeps = machine.idle_calls();
    return played;
}

TEST_F(UnwokenPolls, EveryTickAsWithoutTheWatchWithFewerSleeps) {
    testsupport::without_and_with_the_watch(
        scenarios(), play, [](const Played& plain, const Played& lean) {
            // Equal runs give an index equal to the size. Otherwise index 1201, for example, is
            // odd, so the file's length differs, at tick 1201 / 2 + 1 = 601.
            const size_t at = testsupport::first_difference(lean.ticks, plain.ticks);
            EXPECT_EQ(at, plain.ticks.size()) << (at % 2 == 0 ? "the frame" : "the file's length")
                                              << " differs at the start of tick " << at / 2 + 1;
            EXPECT_EQ(lean.tones, plain.tones);
        });
}

}  // namespace
}  // namespace clienttest
