// SPDX-License-Identifier: GPL-2.0-or-later
// How the gateway keeps up with a burst in the file and with a socket that floods it.
//
// Out to a browser: a burst of chat in the file (any writer may append 2,000 lines at once)
// never closes a socket. A socket that falls behind has other players' chat lines dropped for
// it, and counted; a record to its name or from the server is never dropped.
//
// In from a browser: its bytes are read at a bounded rate, control frames and empty fragments
// as much as messages, so a flood of them costs the gateway little; a socket that keeps the rate
// full for a while floods, and is closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include <boost/beast/core/rate_policy.hpp>

namespace gateway {

// Records waiting to go out to one browser: beyond the first, chat lines are dropped; beyond
// the second, the browser takes nothing it is sent, and its socket is closed.
inline constexpr size_t kDropChatFrom = 64;
inline constexpr size_t kMostWaiting = 4096;

// A chat line of a player to everybody: the one record a browser that falls behind may miss.
bool droppable(std::string_view from, std::string_view to, std::string_view body);

// The rate policy of a browser's socket (boost::beast::basic_stream): at most kBytesPerSecond
// read a second. A player's program sends a few records of at most 125 bytes a second.
class ReadBudget {
public:
    static constexpr size_t kBytesPerSecond = 8192;
    // Seconds in a row with the budget spent before the socket counts as a flood.
    static constexpr int kFloodSeconds = 2;

    bool floods() const { return full_seconds_ >= kFloodSeconds; }

private:
    friend class boost::beast::rate_policy_access;
    size_t available_read_bytes() const noexcept { return left_; }
    size_t available_write_bytes() const noexcept { return static_cast<size_t>(-1); }
    void transfer_read_bytes(size_t n) noexcept { left_ = n < left_ ? left_ - n : 0; }
    void transfer_write_bytes(size_t) noexcept {}
    void on_timer() noexcept {
        full_seconds_ = left_ == 0 ? full_seconds_ + 1 : 0;
        left_ = kBytesPerSecond;
    }
    size_t left_ = kBytesPerSecond;
    int full_seconds_ = 0;
};

}  // namespace gateway
