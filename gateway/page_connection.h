// SPDX-License-Identifier: GPL-2.0-or-later
// One connection of page requests: the page's files (from memory, gzipped where the browser
// takes it, a 304 while the ETag stays), the board's page and data fresh from its folder, and an
// upgrade at /swap, checked for the gateway's names and its own page's origin, which becomes a
// Player, or is told over a socket why there is no room.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "gateway/board_files.h"
#include "gateway/table.h"

namespace gateway {

namespace beast = boost::beast;
namespace http = beast::http;

// One connection of page requests; an upgrade at /swap becomes a Player.
struct PageConnection : std::enable_shared_from_this<PageConnection> {
    PageConnection(tcp::socket&& socket, Gateway::Impl& g, std::string counted);
    ~PageConnection();

    beast::tcp_stream stream;
    Gateway::Impl& gateway;
    std::string counted_as;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::empty_body>> parser;
    int requests = 0;

    void read();

    void answer(http::request<http::empty_body> req);

    bool board_found = false;

    // The board's page or data, fresh from its folder; its own policy (in the page) says what
    // runs: its inline script and its data beside it.
    void answer_board(const http::request<http::empty_body>& req, BoardFile board);

    template <class Response>
    void write_answer(std::shared_ptr<Response> res);

    void refuse(http::status status, const char* why);

    // Refused for a bound: told why over the socket, since a page cannot read the HTTP refusal of
    // its upgrade; past the bound on those being told, the 503 alone.
    void refuse_socket(http::request<http::empty_body> req, const std::string& why);

    void upgrade(http::request<http::empty_body> req);
};

}  // namespace gateway
