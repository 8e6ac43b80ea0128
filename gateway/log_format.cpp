// SPDX-License-Identifier: GPL-2.0-or-later
#include "gateway/log_format.h"

#include <ctime>

namespace gateway {

std::string endpoint_text(const boost::asio::ip::tcp::endpoint& e) {
    auto a = e.address();
    if (a.is_v6() && a.to_v6().is_v4_mapped()) {
        a = boost::asio::ip::make_address_v4(boost::asio::ip::v4_mapped, a.to_v6());
    }
    const std::string port = std::to_string(e.port());
    return a.is_v6() ? "[" + a.to_string() + "]:" + port : a.to_string() + ":" + port;
}

std::string log_time() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char text[32];
    // strftime returns 0 when the text does not fit, and the buffer's contents are then
    // unspecified.
    if (std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &local) == 0) return "?";
    return text;
}

}  // namespace gateway
