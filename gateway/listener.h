// SPDX-License-Identifier: GPL-2.0-or-later
// The gateway's listener: it listens at the gateway's address, and each connection it accepts
// is counted under its address and becomes a PageConnection, or, past the bound on connections
// at once or on its address's, is told so in a 503.
#pragma once

#include <cstdint>
#include <string>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

#include "gateway/gateway.h"

namespace gateway {

class Listener {
public:
    Listener(boost::asio::io_context& io, Gateway::Impl& table);

    // false with the reason in `error` when the address cannot be had.
    bool listen(const boost::asio::ip::tcp::endpoint& at, std::string& error);
    // Accepts until the table is stopped; each callback keeps the table alive.
    void accept();
    void close();
    uint16_t port() const;

private:
    void turn_away(boost::asio::ip::tcp::socket socket, const std::string& why);

    boost::asio::ip::tcp::acceptor acceptor_;
    Gateway::Impl& table_;
};

}  // namespace gateway
