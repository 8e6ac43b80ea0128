// SPDX-License-Identifier: GPL-2.0-or-later
// The gateway's log of refusals, bounded: a room of hostile sockets must not fill the host's
// terminal or disk. Lines beyond the rate are held back and counted; the count is told with the
// next line that passes, or at the next tick of the gateway's clock.
#pragma once

#include <cstdint>
#include <string>

#include "gateway/rules.h"

namespace gateway {

class LogLimit {
public:
    // The line to write now ("" when it is held back): with the count held back before it.
    std::string pass(const std::string& line, int64_t now_ms);
    // The count held back, once the rate allows it ("" when there is none to tell).
    std::string held_back(int64_t now_ms);

private:
    Bucket lines_{40, 200};  // a burst of 40 lines, then five a second
    uint64_t held_ = 0;
    std::string count();
};

}  // namespace gateway
