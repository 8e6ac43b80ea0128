// SPDX-License-Identifier: GPL-2.0-or-later
// What one address may hold of the gateway at once, so that one machine of the room never
// locks the others out: a few sockets and page connections each, enough for a student's two
// tabs; a room that reaches the gateway through one address (a NAT) says how many players sit
// behind each (kalvor-web --per-address N).
#pragma once

#include <cstddef>
#include <map>
#include <string>

#include <boost/asio/ip/address.hpp>

namespace gateway {

struct PerAddress {
    size_t sockets;      // WebSockets at /swap
    size_t connections;  // page connections (a browser opens up to six for a page's files)
    // For `players` players behind one address: two tabs each and a reconnection's overlap.
    static PerAddress for_players(size_t players) { return {2 * players + 2, 6 * players + 2}; }
};

// How many of a thing each address holds.
class AddressCounts {
public:
    // False, and nothing taken, when the address holds `bound` already.
    bool take(const std::string& address, size_t bound);
    void give_back(const std::string& address);
    size_t held(const std::string& address) const;

private:
    std::map<std::string, size_t, std::less<>> held_;
};

// The address a connection is counted under: an IPv4 peer of a dual-stack socket as IPv4.
std::string counted_address(const boost::asio::ip::address& a);

}  // namespace gateway
