// SPDX-License-Identifier: GPL-2.0-or-later
#include "gateway/log_limit.h"

namespace gateway {

// One bucket bounds all lines: a line it refuses only raises held_, and the next call it lets
// through tells that count and clears it.
std::string LogLimit::count() {
    if (held_ == 0) return "";
    const std::string s = std::to_string(held_) + (held_ == 1 ? " line" : " lines") +
                          " of refusals held back, the log's rate being passed";
    held_ = 0;
    return s;
}

std::string LogLimit::pass(const std::string& line, int64_t now_ms) {
    if (!lines_.take(now_ms)) {
        ++held_;
        return "";
    }
    const std::string before = count();
    return before.empty() ? line : before + "\nkalvor-web: " + line;
}

std::string LogLimit::held_back(int64_t now_ms) {
    // With nothing held, the short circuit leaves the bucket untouched.
    if (held_ == 0 || !lines_.take(now_ms)) return "";
    return count();
}

}  // namespace gateway
