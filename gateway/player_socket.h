// SPDX-License-Identifier: GPL-2.0-or-later
// One browser's WebSocket at /swap: its messages read one at a time and handed to the table to
// judge, what goes out to it queued and written in order (another's chat dropped when it falls
// behind, the socket closed when it takes nothing), its frames paced by its read budget.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include "gateway/pacing.h"
#include "gateway/rules.h"
#include "gateway/table.h"

namespace gateway {

namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;

// One browser's socket.
struct Player : std::enable_shared_from_this<Player> {
    Player(tcp::socket&& socket, Gateway::Impl& g, std::string counted);
    ~Player();

    websocket::stream<beast::basic_stream<tcp, asio::any_io_executor, ReadBudget>> ws;
    Gateway::Impl& gateway;
    std::string address;
    std::string counted_as;  // the address its place is counted under
    int64_t opened_at;
    uint64_t chat_dropped = 0;  // chat lines it fell behind on, since the last told
    Connection rules;
    beast::flat_buffer buffer;
    std::deque<std::pair<bool, std::string>> waiting;  // (text?, message)
    bool writing = false;
    bool closing = false;
    bool open = false;
    bool page = false;        // the game's own page: it takes the page's words (page_words.h)
    std::string resume_name;  // the name whose live token the page gave
    std::string resume_token;
    Bucket page_words{8, 1000};

    void start(http::request<http::empty_body> request);

    void read();

    // `chat`: another player's chat line, which a socket that falls behind may miss.
    void send(bool text, std::string message, bool chat = false);

    void write_next();

    // The swap file failed: the game shows "Swap File Wrong." and this reason.
    void fail(const std::string& reason);

    void close(websocket::close_code code);

    websocket::close_code close_code = websocket::close_code::normal;
    bool close_started = false;
    void close_now();
};

}  // namespace gateway
