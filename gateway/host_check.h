// SPDX-License-Identifier: GPL-2.0-or-later
// Only the gateway's own names: a request's Host (and a socket's Origin) must name this
// gateway as the room reaches it, an address it listens on, "localhost", the machine's host name
// or a name the host gave (kalvor-web --host NAME). A page of another site whose name was made
// to point here (DNS rebinding) names itself, and is refused.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/ip/address.hpp>

namespace gateway {

// This machine's addresses, every interface's, IPv4 and IPv6.
std::vector<boost::asio::ip::address> interface_addresses();

class HostCheck {
public:
    // `listen`: where the gateway listens (every address when unspecified); `names`: the names
    // given besides this machine's own.
    HostCheck(const boost::asio::ip::address& listen, std::vector<std::string> names);

    // A Host header: "name", "name:port", "1.2.3.4:port", "[::1]:port".
    bool host_allowed(std::string_view host, int64_t now_ms);
    // An Origin header for a socket whose request named `host`: that host's own page.
    static bool same_origin(std::string_view origin, std::string_view host);

private:
    bool address_allowed(const boost::asio::ip::address& a, int64_t now_ms);
    boost::asio::ip::address listen_;
    std::vector<std::string> names_;  // lower case
    std::vector<boost::asio::ip::address> addresses_;
    int64_t addresses_at_ = -1000000;  // when the interfaces were last read
};

}  // namespace gateway
