// SPDX-License-Identifier: GPL-2.0-or-later
// The gateway's log lines: the local time first, and a browser's address as people write it
// (an IPv4 browser on an IPv6 socket as 192.168.1.31:50212, IPv6 as [fe80::1]:50212).
#pragma once

#include <string>

#include <boost/asio/ip/tcp.hpp>

namespace gateway {

std::string endpoint_text(const boost::asio::ip::tcp::endpoint& e);
// "2026-05-04 10:31:05"
std::string log_time();

}  // namespace gateway
