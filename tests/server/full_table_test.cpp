// A full room on the fake clock: 200 players log in through the swap file, one record per poll,
// over three deals; the 201st is told the server is full, and gets in once the players who never
// answered a roll call have been dropped.
#include <string>

#include "swap/swap.h"
#include "tests/server/server_test_support.h"

namespace servertest {
namespace {

using ServerFullTable = ServerGame;

// The player count of a "g" body: a one-byte field, unsigned (200 travels as 0xF8).
int deal_players(const Record& deal) { return static_cast<unsigned char>(deal.body[5]) - '0'; }

std::string player_name(int i) { return "p" + std::to_string(1000 + i).substr(1); }

TEST_F(ServerFullTable, TheTwoHundredAndFirstIsRefusedUntilThereIsRoom) {
    // p000 logs in first, right after the probe (whatever comes before it is never handled), and
    // answers every roll call at once, as a player's program does. Its login ends the waiting
    // deal; at the start of the second deal, just behind p000's roll-call answer, the other 199
    // log in in one go, and the newcomer last. None of those answers a roll call.
    say_at(92, "p000", "o");
    int16_t players_at_refusal = -1;  // the table when the refusal goes out
    std::string online_at_refusal;
    bool retried = false;
    int deals_seen = 0;
    int64_t newcomer_pos = 0, all_pos = 0;
    for (int32_t t = 93; t < 4000; ++t) {
        machine.at_tick(t, [&] {
            for (const Record& r : receive_all("ALL", all_pos)) {
                if (r.body[0] != 'g') continue;
                ++deals_seen;
                say("p000", "e");
                if (deals_seen == 2) {
                    for (int i = 1; i < kalvor_server::kMaxPlayers; ++i)
                        say(player_name(i).c_str(), "o");
                    say("newcomer", "o");
                } else if (players_at_refusal != -1 && !retried) {
                    say("newcomer", "o");  // "Try again later"
                    retried = true;
                }
            }
            if (players_at_refusal == -1 && !receive_all("newcomer", newcomer_pos).empty()) {
                players_at_refusal = server.nowplayernumber;
                online_at_refusal = machine.text(8, 4, 12);
            }
        });
    }
    EXPECT_EQ(run(4000), 0);
    timeline.flush();

    // Every one of the 200 was let in, one login per poll, in the order they were written.
    int32_t last_q = 0;
    for (int i = 0; i < kalvor_server::kMaxPlayers; ++i) {
        const auto replies = timeline.to(player_name(i));
        ASSERT_FALSE(replies.empty()) << player_name(i);
        EXPECT_EQ(replies[0].body[0], 'q') << player_name(i);
        EXPECT_GT(replies[0].tick, last_q) << "one login per poll";
        last_q = replies[0].tick;
    }

    const auto newcomer = timeline.to("newcomer");
    ASSERT_EQ(newcomer.size(), 2u);
    EXPECT_EQ(newcomer[0].body, "y");
    EXPECT_GE(newcomer[0].tick, last_q + 10) << "the poll after the 200th login";
    EXPECT_EQ(players_at_refusal, kalvor_server::kMaxPlayers);
    EXPECT_EQ(online_at_refusal, " 200 Online ");

    // Deal by deal: the waiting deal ends with p000's login; the second keeps p000 and lets in
    // one login per 10 ticks of its 1080; the third keeps all of those, as they logged in during
    // the deal before, and lets in the rest; at the fourth, those who came in during the second
    // have missed the third's roll call and are dropped, which makes room.
    const auto deals = timeline.of_kind('g');
    ASSERT_GE(deals.size(), 4u);
    auto logins_between = [&](int32_t from, int32_t to) {
        int n = 0;
        for (int i = 0; i < kalvor_server::kMaxPlayers; ++i) {
            const int32_t tick = timeline.to(player_name(i))[0].tick;
            n += from <= tick && tick < to;
        }
        return n;
    };
    EXPECT_EQ(deal_players(deals[0]), 0);
    EXPECT_EQ(deal_players(deals[1]), 1);
    const int second_deal_logins = logins_between(deals[1].tick, deals[2].tick);
    EXPECT_GE(second_deal_logins, 100);
    EXPECT_LE(second_deal_logins, 108);  // the roll-call answer took one poll
    EXPECT_EQ(deal_players(deals[2]), 1 + second_deal_logins);
    EXPECT_GT(newcomer[0].tick, deals[2].tick);
    EXPECT_LT(newcomer[0].tick, deals[3].tick);
    EXPECT_EQ(deal_players(deals[3]), kalvor_server::kMaxPlayers - second_deal_logins);

    // The second try, after the drop, is let in.
    EXPECT_EQ(newcomer[1].body.substr(0, 1), "q");
    EXPECT_GT(newcomer[1].tick, deals[3].tick);
}

}  // namespace
}  // namespace servertest
