// SPDX-License-Identifier: GPL-2.0-or-later
#include "gateway/address_limits.h"

namespace gateway {

bool AddressCounts::take(const std::string& address, size_t bound) {
    size_t& n = held_[address];
    if (n >= bound) {
        // The lookup above has already made an entry of 0 for a new address. With a bound of 0 it
        // is taken out again, so no address stays in the map with nothing held.
        if (n == 0) held_.erase(address);
        return false;
    }
    ++n;
    return true;
}

// Call it once for each take() that returned true: the count does not know its holders.
void AddressCounts::give_back(const std::string& address) {
    const auto found = held_.find(address);
    if (found == held_.end()) return;
    if (--found->second == 0) held_.erase(found);
}

size_t AddressCounts::held(const std::string& address) const {
    const auto found = held_.find(address);
    return found == held_.end() ? 0 : found->second;
}

// Without this one machine could be counted under two spellings.
std::string counted_address(const boost::asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped()) {
        return boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6()).to_string();
    }
    return a.to_string();
}

}  // namespace gateway
