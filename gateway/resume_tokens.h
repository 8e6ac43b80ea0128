// SPDX-License-Identifier: GPL-2.0-or-later
// Resume tokens: a browser whose login the server accepted gets a random token for its name, and
// a browser that comes back with it (a reload, a lost connection) is let back in as that name at
// once, without a new login at the server, which still holds the name. A token lives as long as
// the server holds the name, as far as the records the gateway reads tell (server_hold.h: the
// rule the gateway's sockets follow too). A browser without the token is refused the held name
// as before.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/server_hold.h"

namespace gateway {

class ResumeTokens {
public:
    // `store`: a file that keeps the tokens across a restart of the gateway ("" for none). Its
    // tokens are taken back at the start only when the file is younger than the server's holding
    // time; the file is written with mode 0600 beside nothing shared.
    explicit ResumeTokens(std::string store = "");

    // The longest a server holds a name that nobody answers for: two deals and their pauses.
    static constexpr int64_t kHoldingMs = 2 * 65000;
    static constexpr size_t kMostTokens = 512;  // a table of 200, a few gateways' worth

    // The server accepted `name`'s login: its new token (any old one is forgotten). Empty when
    // the OS gives no random bytes or the gateway holds its most.
    std::string issue(const std::string& name);
    // Whether `token` is the live token of `name`.
    bool valid(std::string_view name, std::string_view token) const;
    // A held name's token replaced by a new one (its old one lets nobody in any more).
    std::string rotate(const std::string& name);
    void forget(std::string_view name);
    // The server's hold on a name with a token, as the records have told it so far.
    ServerHold hold(std::string_view name) const;

    // A record read from the swap file, at now_ms (a steady clock): the server's answers keep or
    // drop names, its deals give the time.
    void read(std::string_view from, std::string_view to, std::string_view body, int64_t now_ms);
    // The seconds left in the running deal as the records tell (0 when none is known or it is
    // over), as the server's "q" would carry them.
    int32_t seconds_left(int64_t now_ms) const;

    size_t size() const { return held_.size(); }

private:
    struct Held {
        std::string token;
        ServerHold hold;
    };
    void save() const;
    void load();

    std::string store_;
    std::map<std::string, Held, std::less<>> held_;  // by name
    std::optional<int64_t> deal_end_ms_;             // from the last "g" or "q"
};

// 32 hex digits of the OS's random source (getrandom); "" when it fails.
std::string random_token();

// Where the gateway keeps its tokens: $XDG_STATE_HOME/kalvor, else ~/.local/state/kalvor; the
// file named after the port, so that two gateways on one machine keep their own. "" when there
// is no home. The directory is made with mode 0700.
std::string token_store_path(uint16_t port);

}  // namespace gateway
