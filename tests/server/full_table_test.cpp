// SPDX-License-Identifier: GPL-2.0-or-later
// A full room on the fake clock: 200 players log in through the swap file at one poll, the 201st
// is told the server is full; all 200 answer the roll call and the deal at one poll, which ends
// the deal there and leaves what was written behind the last answer to the next deal.
#include <string>
#include <vector>

#include "swap/swap.h"
#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using ServerFullTable = ServerGame;

// The player count of a "g" body: a one-byte field, unsigned (200 travels as 0xF8).
int deal_players(const Record& deal) { return static_cast<unsigned char>(deal.body[5]) - '0'; }

std::string player_name(int i) { return "p" + std::to_string(1000 + i).substr(1); }

// The ticks the server's replies to `name` were written in, and their kinds.
std::string kinds_to(const Timeline& timeline, const std::string& name) {
    std::string out;
    for (const Record& r : timeline.to(name)) out += r.body[0];
    return out;
}

TEST_F(ServerFullTable, EveryRecordWaitingAtAPollIsHandledThereInFileOrder) {
    constexpr int kPlayers = kalvor_server::kMaxPlayers;
    // p000 logs in right after the probe; its login ends the waiting deal at the poll of 101.
    // When the second deal's broadcast is out, p000 answers its roll call and the 199 others log
    // in, with a newcomer last: 201 records at once. When the third is out, all 200 answer its
    // roll call and then the deal (even players right, odd ones wrong), and the newcomer tries
    // again behind them.
    say_at(92, "p000", "o");
    int deals_seen = 0;
    int64_t all_pos = 0;
    std::vector<std::string> written;  // senders of the records to SERVER, in file order
    auto say_logged = [&written](const std::string& from, const std::string& body) {
        say(from.c_str(), body.c_str());
        written.push_back(from);
    };
    for (int32_t t = 93; t < 1500; ++t) {
        machine.at_tick(t, [&] {
            for (const Record& r : receive_all("ALL", all_pos)) {
                if (r.body[0] != 'g') continue;
                ++deals_seen;
                if (deals_seen == 2) {
                    say_logged("p000", "e");
                    for (int i = 1; i < kPlayers; ++i) say_logged(player_name(i), "o");
                    say_logged("newcomer", "o");
                } else if (deals_seen == 3) {
                    for (int i = 0; i < kPlayers; ++i) say_logged(player_name(i), "e");
                    const std::string right = "fj" + solution(r.body);
                    for (int i = 0; i < kPlayers; ++i) {
                        say_logged(player_name(i), i % 2 == 0 ? right : "fj1+1+1+1");
                    }
                    say_logged("newcomer", "o");
                }
            }
        });
    }
    std::string online_after_logins;
    machine.at_tick(170, [&] { online_after_logins = machine.text(8, 4, 12); });
    EXPECT_EQ(run(1500), 0);
    timeline.flush();

    const auto deals = timeline.of_kind('g');
    const auto ends = timeline.of_kind('v');
    ASSERT_GE(deals.size(), 4u);
    ASSERT_GE(ends.size(), 3u);
    EXPECT_EQ(ends[0].tick, 101);
    EXPECT_EQ(deals[1].tick, 155);
    EXPECT_EQ(deal_players(deals[1]), 1);

    // The second deal's records: all answered at its second poll (its first came before the
    // broadcast was read), in the order they were written. Logins count as no answers, so the
    // deal runs its full time.
    std::vector<std::string> answered;
    for (const Record& r : timeline.records) {
        if (r.tick == 165 && r.to != "ALL") answered.push_back(r.to);
    }
    EXPECT_EQ(answered, std::vector<std::string>(written.begin(), written.begin() + 201));
    EXPECT_EQ(kinds_to(timeline, "p000").substr(1, 1), "h");
    for (int i = 1; i < kPlayers; ++i) EXPECT_EQ(kinds_to(timeline, player_name(i))[0], 'q') << i;
    ASSERT_FALSE(timeline.to("newcomer").empty());
    EXPECT_EQ(timeline.to("newcomer")[0].body, "y");
    EXPECT_EQ(timeline.to("newcomer")[0].tick, 165);
    EXPECT_EQ(online_after_logins, " 200 Online ");
    EXPECT_EQ(ends[1].tick, 155 + 1080);

    // The third deal keeps all 200. Its 400 records are handled at one poll, and the 200th
    // verdict ends the deal in that very poll: the newcomer's login behind it is answered by the
    // pause's first poll, in the same tick, where the table is still full.
    EXPECT_EQ(deals[2].tick, 1235 + 54);
    EXPECT_EQ(deal_players(deals[2]), kPlayers);
    const int32_t verdicts_at = 1299;
    int places = 0;
    for (int i = 0; i < kPlayers; ++i) {
        const auto replies = timeline.to(player_name(i));
        ASSERT_GE(replies.size(), 3u) << i;
        const Record& standing = replies[replies.size() - 2];
        const Record& verdict = replies.back();
        EXPECT_EQ(standing.body[0], 'h') << i;
        EXPECT_EQ(standing.tick, verdicts_at) << i;
        EXPECT_EQ(verdict.tick, verdicts_at) << i;
        if (i % 2 == 0) {
            // Judged against this deal's numbers, in the order written: places 1, 2, 3, ...
            EXPECT_EQ(verdict.body.substr(0, 1) + verdict.body.substr(4, 3),
                      "k" + digits(++places, 3))
                << i;
        } else {
            EXPECT_EQ(verdict.body, "lu10") << i;  // not the dealt numbers
        }
    }
    EXPECT_EQ(ends[2].tick, verdicts_at);
    const auto newcomer = timeline.to("newcomer");
    ASSERT_EQ(newcomer.size(), 2u);
    EXPECT_EQ(newcomer[1].body, "y");
    EXPECT_EQ(newcomer[1].tick, verdicts_at);
    EXPECT_EQ(deal_players(deals[3]), kPlayers);
}

}  // namespace
}  // namespace servertest
