// SPDX-License-Identifier: GPL-2.0-or-later
// The benchmarks' full table: 200 players seated on the server in a deal that neither ends nor
// runs out of time while it is measured.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>

#include "server/server.h"

namespace bench {

// p000, p001, ...: the name of the player in table entry i.
inline std::string player_name(int i) { return "p" + std::to_string(1000 + i).substr(1); }

inline void seat_full_table(kalvor_server::Server& server) {
    for (int i = 0; i < kalvor_server::kMaxPlayers; ++i) {
        auto& p = server.playerdatas[i];
        std::snprintf(p.name, sizeof p.name, "%s", player_name(i).c_str());
        p.score = static_cast<int16_t>(5000 - i);
    }
    server.nowplayernumber = kalvor_server::kMaxPlayers;
    const int16_t num[4] = {1, 5, 5, 5};
    std::copy(num, num + 4, server.nowstate.num);
    server.nowstate.haveanswer = 1;
    server.nowstate.endtime = 1 << 30;
    server.nowstate.thisplayernumber = 32000;  // never reached: the deal never ends early
}

}  // namespace bench
