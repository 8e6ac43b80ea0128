// SPDX-License-Identifier: GPL-2.0-or-later
// Gateway, the table's face to main: it listens, hands the file's calls to the swap layer's
// helper and starts the looks at the file, the listener and the sweep; it stops them all. And the
// page's files, read once at the start.
// Boost.Beast under C++20 with GCC 12 wants <utility> before asio's awaitable header.
#include <utility>

#include "gateway/gateway.h"

#include <boost/beast/core.hpp>

#include <fstream>
#include <sstream>
#include <vector>

#include "gateway/player_socket.h"
#include "gateway/static_files.h"
#include "gateway/table.h"
#include "swap/network_file_system.h"
#include "swap/ride_out.h"
#include "swap/swap.h"

namespace gateway {

Gateway::Gateway(asio::io_context& io, Settings settings)
    : impl_(std::make_shared<Impl>(io, std::move(settings))) {}

Gateway::~Gateway() { stop(); }

bool Gateway::start(std::string& error) {
    Impl& g = *impl_;
    if (!g.listener.listen(g.settings.listen, error)) return false;
    // Through the swap layer's helper, as every program: the gateway's one thread never waits on
    // the file, and a trouble of the file, however long, is told and ridden out, never an end.
    Swp_setcallwait(0);
    g.helper_bound = swap_detail::RideOut::bound();
    swap_detail::RideOut::set_bound(std::chrono::hours(24 * 365));
    const std::string dir = g.settings.swap_path.substr(0, g.settings.swap_path.rfind('/') + 1);
    g.file_name = g.settings.swap_path.substr(dir.size());
    g.watch(dir.empty() ? "." : dir);
    g.listener.accept();
    g.sweep();
    g.look();
    return true;
}

uint16_t Gateway::port() const { return impl_->listener.port(); }

void Gateway::stop() {
    Impl& g = *impl_;
    if (g.stopped) return;
    g.stopped = true;
    g.listener.close();
    beast::error_code ignored;
    g.expiry.cancel();
    g.sweeper.cancel();
    g.look_timer.cancel();
    if (g.changes) g.changes->close(ignored);
    for (const auto& p : std::vector<std::shared_ptr<Player>>(g.players.begin(), g.players.end())) {
        beast::get_lowest_layer(p->ws).socket().close(ignored);
    }
}

std::map<std::string, PageFile> read_page(const std::string& dir, std::string& error) {
    static const std::pair<const char*, const char*> kFiles[] = {
        {"index.html", "text/html; charset=utf-8"}, {"page.js", "text/javascript; charset=utf-8"},
        {"page.css", "text/css; charset=utf-8"},    {"kalvor.js", "text/javascript; charset=utf-8"},
        {"kalvor.wasm", "application/wasm"},        {"kalvor.png", "image/png"},
    };
    std::map<std::string, PageFile> page;
    for (const auto& [name, type] : kFiles) {
        const std::string path = dir + "/" + name;
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            error = "the page's file " + path + " is missing";
            return {};
        }
        std::ostringstream content;
        content << in.rdbuf();
        const std::string bytes = content.str();
        page["/" + std::string(name)] = {bytes, type, read_precompressed(path, bytes),
                                         etag_of(bytes)};
    }
    return page;
}

bool local_file_system(const std::string& dir) {
    return !swap_detail::on_network_file_system(dir.c_str());
}

}  // namespace gateway
