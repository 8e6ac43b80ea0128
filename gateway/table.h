// SPDX-License-Identifier: GPL-2.0-or-later
// What the gateway's pieces share: the table (Gateway::Impl) of the browsers' sockets and their
// names, the looks at the swap file and what is told of its trouble, the judging of what a
// browser writes, the logins' claims, resumes and the sweep once a second (table.cpp). Its
// listener (listener.h), a page connection (page_connection.h) and a player's socket
// (player_socket.h) each hold the table by reference, the io_context's one thread all of theirs.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>

#include "gateway/address_limits.h"
#include "gateway/gateway.h"
#include "gateway/host_check.h"
#include "gateway/listener.h"
#include "gateway/log_limit.h"
#include "gateway/login_claims.h"
#include "gateway/resume_tokens.h"
#include "gateway/rules.h"
#include "swap/swap.h"

namespace gateway {

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

constexpr int kLookAloneMs = 1000;      // the looks at the file while no browser is connected
constexpr size_t kMostTurnedAway = 64;  // connections being told that the gateway is busy

// The steady clock, in milliseconds: what the rules' and the claims' times are counted in.
int64_t now_ms();
// A browser's bytes in a log line: printable as they are, others as \xNN, at most 60 of them.
std::string shown(std::string_view bytes);
std::string address_of(const tcp::socket& socket);
// A line of kalvor-web's log (stderr), with its time.
void log_line(const std::string& line);

struct Player;

// The table, held by the public Gateway and kept alive by every callback that waits.
struct Gateway::Impl : NameHolders, std::enable_shared_from_this<Gateway::Impl> {
    Impl(asio::io_context& context, Settings s)
        : io(context),
          settings(std::move(s)),
          listener(context, *this),
          expiry(context),
          sweeper(context),
          per_address(PerAddress::for_players(settings.per_address)),
          hosts(settings.listen.address(), settings.host_names),
          tokens(settings.token_store) {}

    asio::io_context& io;
    Settings settings;
    Listener listener;
    asio::steady_timer expiry;  // runs while a login waits for its answer
    bool expiry_armed = false;
    asio::steady_timer sweeper;  // once a second: floods, the log's held-back count
    PerAddress per_address;
    AddressCounts sockets_of, connections_of;  // by address; before the players, who give back
    HostCheck hosts;
    LoginClaims claims;
    LogLimit refusals;
    std::set<std::shared_ptr<Player>> players;
    std::map<std::string, Player*, std::less<>> names;  // every name a connection holds
    size_t http_connections = 0;
    // The file's trouble as last told: a failure's sentence, or kNotAnswering; "" when fine.
    std::string trouble;
    std::chrono::steady_clock::time_point try_again_at;
    bool failed = false;     // the swap layer met a failure: a fresh helper at try_again_at
    size_t turned_away = 0;  // connections being told the gateway is busy
    bool stopped = false;
    ResumeTokens tokens;
    // A helper stopped this long (the programs' ride-out bound) is replaced (stopped_helper.h).
    std::chrono::milliseconds helper_bound{10000};
    std::chrono::steady_clock::time_point next_helper_look;

    // The looks at the file: at the poll's time, at a notice from inotify, and soon again while
    // a call is on its way.
    asio::steady_timer look_timer{io};
    std::optional<asio::posix::stream_descriptor> changes;
    std::string file_name;
    int64_t place = -1;  // the end, at the first look
    int next_soon_ms = 1;

    bool held_by_other(std::string_view name, const void* asker) const override;
    void watch(const std::string& dir);
    void wait_for_change();
    void look();
    void arm_look(std::chrono::milliseconds after);
    void tell(const std::string& what);
    void failure();
    void replace_stopped_helper();
    void take(const SwapRecord& rec);
    void write(const Record& r, Player* login = nullptr);
    void judge(Player& p, std::string_view message, bool binary);
    bool resume(Player& p, std::string_view message, bool binary);  // resume_tokens.h's part
    void settle(Player& p, const std::string& name_before, LoginState phase_before);
    void arm_expiry();
    void gone(Player& p);
    void refusal(const std::string& line);
    bool make_room(const std::string& address);
    void sweep();
    void lose_name(Player& p, const char* body, const char* why);
    // A name the socket has left: its claim and (on "r") its token forgotten, the browser told.
    void name_lost(Player& p, const std::string& name, const char* body, const char* why);
    // The logins of ours queued and not yet known written, with their tickets (Swp_ticket).
    struct Unplaced {
        Player* who;
        uint64_t ticket;
        std::string name;
    };
    std::vector<Unplaced> unplaced;
    void place_logins();
    void refuse_claims(const std::vector<LoginClaims::Claimant>& refused, const char* why);
    void forget_claim(const Player& p);
};

}  // namespace gateway
