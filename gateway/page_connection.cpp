// SPDX-License-Identifier: GPL-2.0-or-later
// Boost.Beast under C++20 with GCC 12 wants <utility> before asio's awaitable header.
#include <utility>

#include "gateway/page_connection.h"

#include <chrono>

#include <boost/asio/buffer.hpp>
#include <boost/beast/websocket.hpp>

#include "gateway/host_check.h"
#include "gateway/page_words.h"
#include "gateway/player_socket.h"
#include "gateway/static_files.h"

namespace gateway {

namespace websocket = beast::websocket;

namespace {

// Serves one browser connection: reads a request, answers it from the page's files in memory or
// from the board, then reads the next, or hands the socket to a Player when the request is an
// upgrade. Each read or write it starts holds a shared_ptr to the connection, so the object lives
// while one is outstanding, and its destructor gives back what it was counted for. The Host is
// checked before anything is served; an upgrade then has to pass the path, the origin and the room
// left, in that order.
constexpr int kMostRequests = 100;  // requests on one connection
// A request's header whole within it, and a kept-alive connection idle no longer.
constexpr auto kRequestTime = std::chrono::seconds(5);
constexpr auto kSendTime = std::chrono::seconds(60);  // the page's largest file, on a slow network
constexpr size_t kHeaderLimit = 8192;

}  // namespace

// The listener has already taken a place in connections_of under `counted`; only http_connections
// is raised here, and the destructor undoes both.
PageConnection::PageConnection(tcp::socket&& socket, Gateway::Impl& g, std::string counted)
    : stream(std::move(socket)), gateway(g), counted_as(std::move(counted)) {
    ++gateway.http_connections;
}

// An answer written, then the next request read, or the sending side shut when it was the last.
template <class Response>
void PageConnection::write_answer(std::shared_ptr<Response> res) {
    // `res` is captured because async_write keeps only a reference to the message, which has to
    // live until the write ends.
    auto then = [self = shared_from_this(), res](beast::error_code ec, size_t) {
        if (ec || !res->keep_alive()) {
            beast::error_code ignored;
            self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
            return;
        }
        self->read();
    };
    // Replaces the deadline set by read(), which a large file on a slow network would overrun.
    stream.expires_after(kSendTime);
    http::async_write(stream, *res, std::move(then));
}

// Runs when the last handler lets go, which after an upgrade is soon: the Player has the socket by
// then, and the place among page connections is free again.
PageConnection::~PageConnection() {
    --gateway.http_connections;
    gateway.connections_of.give_back(counted_as);
}

void PageConnection::read() {
    // A parser takes one message only, so each request gets a fresh one, while `buffer` stays, as
    // it may already hold the start of the next request. The body type is empty: a request that
    // brings a body ends in `ec`, as do a timeout and a header over the limit.
    parser.emplace();
    parser->header_limit(kHeaderLimit);
    stream.expires_after(kRequestTime);
    http::async_read(stream, buffer, *parser,
                     [self = shared_from_this()](beast::error_code ec, size_t) {
                         if (ec) {
                             beast::error_code ignored;
                             self->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                             return;
                         }
                         self->answer(self->parser->release());
                     });
}

void PageConnection::answer(http::request<http::empty_body> req) {
    // Counted before keep_alive is decided: at the 100th request, 100 < 100 is false and its
    // answer is the last.
    ++requests;
    const std::string host(req[http::field::host]);
    if (!gateway.hosts.host_allowed(host, now_ms())) {
        gateway.refusal(address_of(stream.socket()) + ": refused: a request for " + shown(host) +
                        ", not one of the gateway's names");
        return refuse(http::status::forbidden, "not this gateway's name\n");
    }
    if (websocket::is_upgrade(req)) return upgrade(std::move(req));
    auto res = std::make_shared<http::response<http::span_body<const char>>>();
    res->version(req.version());
    res->set(http::field::server, "kalvor-web");
    res->keep_alive(req.keep_alive() && requests < kMostRequests);
    // The path alone, without a query; "/" is the page itself.
    std::string_view path(req.target().data(), req.target().size());
    path = path.substr(0, path.find('?'));
    // Asked before the page's files, so a path the board takes is never looked up among them.
    if (BoardFile board; board_file(gateway.settings.board, path, board, board_found)) {
        return answer_board(req, std::move(board));
    }
    const auto found = gateway.settings.page.find(
        std::string(path == "/" ? std::string_view("/index.html") : path));
    // The method is judged before the lookup's result: a POST to an unknown path gets 405, not
    // 404.
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
        res->result(http::status::method_not_allowed);
        res->set(http::field::allow, "GET, HEAD");
        res->prepare_payload();
    } else if (found == gateway.settings.page.end()) {
        res->result(http::status::not_found);
        // Writes a Content-Length of 0; without it a client on a kept connection would wait for a
        // body.
        res->prepare_payload();
    } else {
        const PageFile& f = found->second;
        // Asked again at every load, the answer a 304 while the ETag stays.
        const auto header = [&req](http::field field) {
            const auto v = req[field];
            return std::string_view(v.data(), v.size());
        };
        const bool same = etag_matches(header(http::field::if_none_match), f.etag);
        const bool gzip = !f.gzipped.empty() && accepts_gzip(header(http::field::accept_encoding));
        const std::string& bytes = gzip ? f.gzipped : f.content;
        res->result(same ? http::status::not_modified : http::status::ok);
        res->set(http::field::content_type, f.type);
        res->set(http::field::cache_control, "no-cache");
        res->set(http::field::etag, f.etag);
        // Set even when the plain bytes go out, so that a cache keeps the two encodings apart.
        if (!f.gzipped.empty()) res->set(http::field::vary, "Accept-Encoding");
        if (gzip) res->set(http::field::content_encoding, "gzip");
        res->set("X-Content-Type-Options", "nosniff");
        res->set("Referrer-Policy", "no-referrer");
        // 'wasm-unsafe-eval' lets the page compile WebAssembly without opening eval to scripts;
        // 'self' in connect-src keeps its connections to its own origin.
        res->set("Content-Security-Policy",
                 "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
                 "connect-src 'self'; frame-ancestors 'none'");
        if (same) {
            // A 304 has no body.
        } else if (req.method() == http::verb::head) {
            res->content_length(bytes.size());
        } else {
            // The span points at the bytes in settings.page without copying them, so that entry
            // must stay unchanged until the write ends.
            res->body() = http::span_body<const char>::value_type(bytes.data(), bytes.size());
            res->prepare_payload();
        }
    }
    write_answer(std::move(res));
}

void PageConnection::answer_board(const http::request<http::empty_body>& req, BoardFile board) {
    auto res = std::make_shared<http::response<http::string_body>>();
    res->version(req.version());
    res->set(http::field::server, "kalvor-web");
    res->keep_alive(req.keep_alive() && requests < kMostRequests);
    if (req.method() != http::verb::get && req.method() != http::verb::head) {
        res->result(http::status::method_not_allowed);
        res->set(http::field::allow, "GET, HEAD");
    } else if (!board_found) {
        res->result(http::status::not_found);
        res->body() = "no board: kalvor-report --follow --board writes it\n";
    } else {
        res->result(http::status::ok);
        res->set(http::field::content_type, board.type);
        res->set(http::field::cache_control, "no-store");
        res->set("X-Content-Type-Options", "nosniff");
        res->set("Referrer-Policy", "no-referrer");
        res->set("Content-Security-Policy", "frame-ancestors 'none'; form-action 'none'");
        // For a HEAD the content stays in `board`, since its size is still needed below.
        if (req.method() != http::verb::head) res->body() = std::move(board.content);
    }
    // Has to come before content_length: for a HEAD the body is empty and this writes a length of
    // 0, which the next step replaces.
    res->prepare_payload();
    // A HEAD tells the length a GET would bring.
    if (board_found && req.method() == http::verb::head) res->content_length(board.content.size());
    write_answer(std::move(res));
}

// Always the connection's last answer. `why` is copied into the body, so the caller's text need
// only live through the call. No new deadline is set: what remains of the read's five seconds
// bounds the write.
void PageConnection::refuse(http::status status, const char* why) {
    auto res = std::make_shared<http::response<http::string_body>>(status, 11);
    res->set(http::field::server, "kalvor-web");
    res->keep_alive(false);
    res->body() = why;
    res->prepare_payload();
    auto then = [self = shared_from_this(), res](beast::error_code, size_t) {
        beast::error_code ignored;
        self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
    };
    http::async_write(stream, *res, std::move(then));
}

// A page's script cannot read the HTTP answer to a failed WebSocket handshake, so the socket is
// accepted, told the reason in one message and closed with "try again later". Past the bound on
// those being told, a plain 503 is all it gets.
void PageConnection::refuse_socket(http::request<http::empty_body> req, const std::string& why) {
    if (gateway.turned_away >= kMostTurnedAway) {
        return refuse(http::status::service_unavailable, (why + "\n").c_str());
    }
    // Matched by one call of `done` on every path: a failed accept, a failed write, or the end of
    // the close.
    ++gateway.turned_away;
    auto ws = std::make_shared<websocket::stream<beast::tcp_stream>>(stream.release_socket());
    // The WebSocket stream keeps its own timeouts, set next; the TCP stream's timer, left running,
    // would interfere with them.
    beast::get_lowest_layer(*ws).expires_never();
    ws->set_option(websocket::stream_base::timeout{kRequestTime, kRequestTime, false});
    auto words = std::make_shared<std::string>(page_words::refused(why));
    auto done = [g = gateway.shared_from_this(), ws](beast::error_code) { --g->turned_away; };
    ws->async_accept(req, [ws, words, done](beast::error_code ec) {
        if (ec) return done(ec);
        ws->text(true);
        ws->async_write(asio::buffer(*words), [ws, words, done](beast::error_code e, size_t) {
            if (e) return done(e);
            ws->async_close(websocket::close_code::try_again_later, done);
        });
    });
}

void PageConnection::upgrade(http::request<http::empty_body> req) {
    const std::string address = address_of(stream.socket());
    // Only the gateway's own page opens the socket: its origin is the address it was
    // loaded from, the Host the browser names.
    const std::string host(req[http::field::host]);
    const std::string origin(req[http::field::origin]);
    // The whole target is compared, so "/swap?x" is refused too.
    if (req.target() != "/swap") return refuse(http::status::not_found, "no such socket\n");
    if (!HostCheck::same_origin(origin, host)) {
        gateway.refusal(address + ": refused: a socket for the page of another origin (" +
                        shown(origin) + ")");
        return refuse(http::status::forbidden, "only the game's own page opens the socket\n");
    }
    if (!gateway.make_room(counted_as)) {
        // Worked out only to choose the words: with the table below its limit, the address's own
        // share must be what ran out.
        const bool table_full = gateway.players.size() >= gateway.settings.most_players;
        gateway.refusal(address + ": refused: " +
                        (table_full ? "the gateway has all the players it takes"
                                    : "its address has all the sockets it may hold"));
        return refuse_socket(std::move(req), table_full
                                                 ? "The table is full: try again in a moment."
                                                 : "This machine has all the game's windows it may "
                                                   "open: close one, then try again.");
    }
    // make_room has already decided, so the highest possible limit is passed: this call only
    // counts the socket.
    gateway.sockets_of.take(counted_as, static_cast<size_t>(-1));
    auto player = std::make_shared<Player>(stream.release_socket(), gateway, counted_as);
    // Read before the insert, after which the set is not empty: only a player who finds nobody
    // there arms the look, with no delay.
    const bool first = gateway.players.empty();
    gateway.players.insert(player);
    if (first && !gateway.stopped) gateway.arm_look(std::chrono::milliseconds(0));
    // The request goes along because its handshake has not been answered yet.
    player->start(std::move(req));
}

}  // namespace gateway
