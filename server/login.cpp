// SPDX-License-Identifier: GPL-2.0-or-later
// Logins and the roll call: the player table grows by login and keeps whoever answers each deal.
#include <cstring>

#include "platform/pc/ticks.h"
#include "server/server.h"
#include "swap/reserved_name.h"
#include "swap/swap.h"

namespace kalvor_server {

namespace {

// Case-blind, and blind to spaces around or inside the name: " ALL" reads as everybody's.
bool reservedname(const char* name) { return messages::looks_reserved(name); }

}  // namespace

// The match is exact, so "Ann" and "ann" are two players. The index holds only until the table is
// next sorted.
int16_t Server::searchplayer(const char* name) const {
    for (int16_t i = 0; i < nowplayernumber; ++i) {
        if (std::strcmp(playerdatas[i].name, name) == 0) return i;
    }
    return -1;
}

// Does not look for duplicates, which ifrepeatname does first, and leaves sorting to the caller.
// Returns the new entry's index, or -1 when the table is full.
int16_t Server::newplayer(const char* name) {
    if (nowplayernumber >= kMaxPlayers) return -1;
    PlayerData& entry = playerdatas[nowplayernumber];
    // strncpy writes no terminating zero when the name has 10 bytes or more, so the next line sets
    // it.
    std::strncpy(entry.name, name, sizeof entry.name - 1);
    entry.name[sizeof entry.name - 1] = 0;

    // A newcomer starts 50 below the weakest player present, never below 100.
    int16_t start = 100;
    if (nowplayernumber > 0) {
        int16_t smallscore = 10000;
        for (int16_t i = 0; i < nowplayernumber; ++i) {
            if (playerdatas[i].score < smallscore) smallscore = playerdatas[i].score;
        }
        // A weakest score of 300 gives the newcomer 250; with 120, the resulting 70 is raised to
        // 100.
        smallscore = static_cast<int16_t>(smallscore - 50);
        start = smallscore > 100 ? smallscore : 100;
    }
    entry.score = start;
    entry.logined = 1;
    return nowplayernumber++;
}

// Returns -1 only for a full table; a refused name gives 0 and redraws the console like an
// accepted one.
int16_t Server::ifrepeatname(const char* name) {
    if (searchplayer(name) != -1 || reservedname(name)) {
        Send(messages::kServer, name, messages::only(messages::kNameTaken).text);
    } else {
        if (newplayer(name) == -1) {
            Send(messages::kServer, name, messages::only(messages::kServerFull).text);
            return -1;
        }
        // The newcomer may belong above others: beside a weakest score of 60 it starts at 100.
        // sendhisscore relies on falling order.
        sortplayers();
        // Negative when a deal that waited for its first player has run past its time.
        const messages::Body temp =
            messages::login_accepted(ticks::seconds(nowstate.endtime - machine_.ticks()));
        Send(messages::kServer, name, temp.text);
    }
    p_number();
    p_online();
    p_player();
    return 0;
}

int16_t Server::sendhisscore(const char* name) {
    const int16_t w = searchplayer(name);
    if (w == -1) {
        Send(messages::kServer, name, messages::only(messages::kLostLine).text);
        return -1;
    }
    PlayerData& player = playerdatas[w];
    player.logined = 1;

    int16_t upperscore = 9999;
    int16_t rank = 1;
    // Equal scores share a rank, so the walk skips them. With 500, 400, 400, 300 and w = 2, it
    // stops at i = 0: upperscore is 500 and rank 2. With nobody higher, 9999 and rank 1 stand.
    for (int16_t i = static_cast<int16_t>(w - 1); i >= 0; --i) {
        if (playerdatas[i].score > player.score) {
            upperscore = playerdatas[i].score;
            rank = static_cast<int16_t>(i + 2);
            break;
        }
    }
    int16_t lowerscore = 0;
    for (int16_t i = static_cast<int16_t>(w + 1); i < nowplayernumber; ++i) {
        if (playerdatas[i].score < player.score) {
            lowerscore = playerdatas[i].score;
            break;
        }
    }

    const messages::Body temp = messages::standing({player.score, upperscore, lowerscore, rank});
    Send(messages::kServer, name, temp.text);
    return 0;
}

}  // namespace kalvor_server
