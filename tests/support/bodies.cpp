// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/bodies.h"

#include <algorithm>

#include "swap/messages.h"
#include "swap/swap.h"

namespace testsupport {

// Builds message text for tests by handing values to the swap library's own encoders: a single
// digit field through addnumber, a whole deal through messages::deal.
std::string digits(int32_t value, int16_t width) {
    char temp[16];
    int16_t templ = 0;
    addnumber(temp, &templ, value, width);
    return std::string(temp, static_cast<size_t>(templ));
}

std::string deal_body(std::array<int, 4> numbers, int players,
                      const std::vector<std::pair<std::string, int>>& top, int seconds) {
    messages::Deal d;
    for (int k = 0; k < 4; ++k) d.num[k] = static_cast<int16_t>(numbers[k]);
    d.players = static_cast<int16_t>(players);
    // Entries past messages::kMostTop are dropped here, which also bounds the loop below; a name
    // gives at most its first 10 bytes.
    d.topn = static_cast<int16_t>(std::min<size_t>(top.size(), messages::kMostTop));
    for (int16_t k = 0; k < d.topn; ++k) {
        top[k].first.copy(d.top[k].name, 10);
        d.top[k].score = static_cast<int16_t>(top[k].second);
    }
    d.seconds = seconds;
    return messages::deal(d).text;
}

}  // namespace testsupport
