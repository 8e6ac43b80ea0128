// SPDX-License-Identifier: GPL-2.0-or-later
// Boost.Beast under C++20 with GCC 12 wants <utility> before asio's awaitable header.
#include <utility>

#include "gateway/listener.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>

#include "gateway/address_limits.h"
#include "gateway/page_connection.h"
#include "gateway/table.h"

namespace gateway {

namespace {

// Page requests' connections at once, sockets waiting for their upgrade among them: a table of 200
// and its spare, each with a page load or two beside its socket.
constexpr size_t kMostHttp = 512;

}  // namespace

Listener::Listener(asio::io_context& io, Gateway::Impl& table) : acceptor_(io), table_(table) {}

bool Listener::listen(const tcp::endpoint& at, std::string& error) {
    beast::error_code ec;
    acceptor_.open(at.protocol(), ec);
    if (!ec && at.address().is_v6()) {
        acceptor_.set_option(asio::ip::v6_only(false), ec);
    }
    if (!ec) acceptor_.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) acceptor_.bind(at, ec);
    if (!ec) acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    return true;
}

void Listener::close() {
    beast::error_code ignored;
    acceptor_.close(ignored);
}

uint16_t Listener::port() const {
    beast::error_code ec;
    return acceptor_.local_endpoint(ec).port();
}

void Listener::accept() {
    acceptor_.async_accept(
        [this, self = table_.shared_from_this()](beast::error_code ec, tcp::socket socket) {
            if (self->stopped) return;
            if (!ec) {
                beast::error_code e;
                const tcp::endpoint peer = socket.remote_endpoint(e);
                const std::string counted = e ? "?" : counted_address(peer.address());
                if (self->http_connections >= kMostHttp) {
                    self->refusal(address_of(socket) + ": refused: too many connections at once");
                    turn_away(std::move(socket), "the gateway is busy: try again in two seconds");
                } else if (!self->connections_of.take(counted, self->per_address.connections)) {
                    self->refusal(address_of(socket) +
                                  ": refused: its address has all the page "
                                  "connections it may hold");
                    turn_away(std::move(socket),
                              "this machine has all the connections it may open: "
                              "try again in two seconds");
                } else {
                    std::make_shared<PageConnection>(std::move(socket), *self, counted)->read();
                }
            }
            accept();
        });
}

// A connection past a bound: told so in a 503, not closed unanswered; the page tries again. Past
// the bound on those being told, the socket closes as it goes.
void Listener::turn_away(tcp::socket socket, const std::string& why) {
    if (table_.turned_away >= kMostTurnedAway) return;
    ++table_.turned_away;
    auto said = std::make_shared<std::string>(
        "HTTP/1.1 503 Service Unavailable\r\nServer: kalvor-web\r\nRetry-After: 2\r\n"
        "Connection: close\r\nContent-Type: text/plain\r\nContent-Length: " +
        std::to_string(why.size() + 1) + "\r\n\r\n" + why + "\n");
    auto s = std::make_shared<tcp::socket>(std::move(socket));
    asio::async_write(*s, asio::buffer(*said),
                      [self = table_.shared_from_this(), s, said](beast::error_code, size_t) {
                          --self->turned_away;
                          beast::error_code ignored;
                          s->shutdown(tcp::socket::shutdown_both, ignored);
                      });
}

}  // namespace gateway
