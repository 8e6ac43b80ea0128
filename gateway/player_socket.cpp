// SPDX-License-Identifier: GPL-2.0-or-later
// Boost.Beast under C++20 with GCC 12 wants <utility> before asio's awaitable header.
#include <utility>

#include "gateway/player_socket.h"

#include <boost/asio/buffer.hpp>

namespace gateway {

namespace {

constexpr size_t kLargestMessage = 512;  // beyond it the socket is closed unread

}  // namespace

Player::Player(tcp::socket&& socket, Gateway::Impl& g, std::string counted)
    : ws(std::move(socket)),
      gateway(g),
      address(address_of(beast::get_lowest_layer(ws).socket())),
      counted_as(std::move(counted)),
      opened_at(now_ms()) {}

Player::~Player() { gateway.sockets_of.give_back(counted_as); }

void Player::start(http::request<http::empty_body> request) {
    beast::get_lowest_layer(ws).expires_never();
    ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
    ws.read_message_max(kLargestMessage);
    // Pings and pongs count as messages do: a flood of them is closed.
    ws.control_callback([this](websocket::frame_type, beast::string_view) {
        if (closing || rules.frame_allowed(now_ms())) return;
        gateway.refusal(address + ": refused (floods with control frames): the socket is closed");
        gateway.gone(*this);
    });
    ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
        if (ec) return self->gateway.gone(*self);
        self->open = true;
        // Told once what is wrong with the file; its records wait with the others'.
        if (!self->gateway.trouble.empty()) self->send(true, self->gateway.trouble);
        self->read();
    });
}

void Player::read() {
    ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
        if (ec) return self->gateway.gone(*self);
        const std::string message = beast::buffers_to_string(self->buffer.data());
        self->buffer.consume(self->buffer.size());
        self->gateway.judge(*self, message, self->ws.got_binary());
        if (!self->closing) self->read();
    });
}

void Player::send(bool text, std::string message, bool chat) {
    if (closing || !open) return;
    if (chat && waiting.size() >= kDropChatFrom) {
        ++chat_dropped;
        return;
    }
    if (waiting.size() == kMostWaiting) {
        gateway.refusal(address + ": closed: its browser takes none of its records");
        return close(websocket::close_code::try_again_later);
    }
    waiting.emplace_back(text, std::move(message));
    if (!writing) write_next();
}

void Player::write_next() {
    if (waiting.empty()) {
        writing = false;
        if (closing) close_now();
        return;
    }
    writing = true;
    ws.text(waiting.front().first);
    ws.async_write(asio::buffer(waiting.front().second),
                   [self = shared_from_this()](beast::error_code ec, size_t) {
                       if (ec) return self->gateway.gone(*self);
                       self->waiting.pop_front();
                       self->write_next();
                   });
}

void Player::fail(const std::string& reason) {
    send(true, reason);
    closing = true;
    if (!writing) close_now();
}

void Player::close(websocket::close_code code) {
    closing = true;
    // Nothing more goes out, but the message being written stays until its write is done.
    waiting.erase(waiting.begin() + (writing && !waiting.empty() ? 1 : 0), waiting.end());
    close_code = code;
    if (!writing) close_now();
}

void Player::close_now() {
    if (close_started) return;
    close_started = true;
    ws.async_close(close_code,
                   [self = shared_from_this()](beast::error_code) { self->gateway.gone(*self); });
}

}  // namespace gateway
