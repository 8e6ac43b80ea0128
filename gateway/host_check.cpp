// SPDX-License-Identifier: GPL-2.0-or-later
#include "gateway/host_check.h"

#include <algorithm>

#include <ifaddrs.h>
#include <netinet/in.h>
#include <unistd.h>

namespace gateway {
namespace {

// Only ASCII letters change, whatever the locale.
std::string lower(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Addresses of different families never compare equal, so both sides of a comparison go through
// here first.
boost::asio::ip::address plain(const boost::asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) {
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
    }
    return a;
}

}  // namespace

std::vector<boost::asio::ip::address> interface_addresses() {
    std::vector<boost::asio::ip::address> out;
    ifaddrs* all = nullptr;
    if (getifaddrs(&all) != 0) return out;
    for (ifaddrs* i = all; i != nullptr; i = i->ifa_next) {
        // An interface without an address is listed with a null pointer.
        if (i->ifa_addr == nullptr) continue;
        if (i->ifa_addr->sa_family == AF_INET) {
            const auto* in = reinterpret_cast<const sockaddr_in*>(i->ifa_addr);
            // The system keeps the address in network byte order; address_v4 takes the number in
            // the host's.
            out.push_back(boost::asio::ip::address_v4(ntohl(in->sin_addr.s_addr)));
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            const auto* in = reinterpret_cast<const sockaddr_in6*>(i->ifa_addr);
            boost::asio::ip::address_v6::bytes_type bytes;
            std::copy(in->sin6_addr.s6_addr, in->sin6_addr.s6_addr + 16, bytes.begin());
            out.push_back(boost::asio::ip::address_v6(bytes, in->sin6_scope_id));
        }
    }
    freeifaddrs(all);
    return out;
}

HostCheck::HostCheck(const boost::asio::ip::address& listen, std::vector<std::string> names)
    : listen_(plain(listen)) {
    names_.push_back("localhost");
    // One byte more than gethostname() may fill, so a name cut short still ends in a zero.
    char host[256] = {};
    if (gethostname(host, sizeof host - 1) == 0 && host[0] != 0) {
        names_.push_back(lower(host));
        names_.push_back(lower(host) + ".local");  // as the room's machines find it by mDNS
    }
    for (const std::string& n : names) {
        if (!n.empty()) names_.push_back(lower(n));
    }
}

// Loopback passes wherever the gateway listens. A fixed listening address then admits itself
// alone, and only an unspecified one needs the interfaces.
bool HostCheck::address_allowed(const boost::asio::ip::address& given, int64_t now_ms) {
    const boost::asio::ip::address a = plain(given);
    if (a.is_loopback()) return true;
    if (!listen_.is_unspecified()) return a == listen_;
    auto known = [&] {
        return std::any_of(addresses_.begin(), addresses_.end(), [&](const auto& b) {
            // Equality of IPv6 addresses includes the scope, which the interface list fills in and
            // a Host header may lack; the second test compares the bytes alone.
            return plain(b) == a ||
                   (a.is_v6() && b.is_v6() && a.to_v6().to_bytes() == b.to_v6().to_bytes());
        });
    };
    if (known()) return true;
    // An interface may have come since (a laptop's network): read them again, at most each 5 s.
    if (now_ms - addresses_at_ < 5000) return false;
    // The time is noted even if the reading fails. After one at 20000, an unknown address at 24999
    // is refused unread, and one at 25000 causes a new reading. The starting value of -1000000
    // lets a clock that begins at 0 read at once.
    addresses_at_ = now_ms;
    addresses_ = interface_addresses();
    return known();
}

// "[::1]:80" is reduced to "::1" and "box:80" to "box". The brackets are handled first because the
// last colon of an IPv6 address would pass for the start of a port.
bool HostCheck::host_allowed(std::string_view host, int64_t now_ms) {
    if (host.empty() || host.size() > 255) return false;
    std::string_view name = host;
    if (name.front() == '[') {
        const size_t close = name.find(']');
        if (close == std::string_view::npos) return false;
        const std::string_view rest = name.substr(close + 1);
        if (!rest.empty() && rest.front() != ':') return false;
        name = name.substr(1, close - 1);
    } else if (const size_t colon = name.rfind(':'); colon != std::string_view::npos) {
        const std::string_view port = name.substr(colon + 1);
        if (port.find_first_not_of("0123456789") != std::string_view::npos) return false;
        name = name.substr(0, colon);
    }
    if (name.empty()) return false;
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(std::string(name), ec);
    // Whatever parses as an address is decided there and never looked up among the names.
    if (!ec) return address_allowed(address, now_ms);
    const std::string n = lower(name);
    return std::find(names_.begin(), names_.end(), n) != names_.end();
}

bool HostCheck::same_origin(std::string_view origin, std::string_view host) {
    if (host.empty()) return false;
    const std::string o = lower(origin), h = lower(host);
    return o == "http://" + h || o == "https://" + h;
}

}  // namespace gateway
