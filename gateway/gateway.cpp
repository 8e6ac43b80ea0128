// SPDX-License-Identifier: GPL-2.0-or-later
// Boost.Beast under C++20 with GCC 12 wants <utility> before asio's awaitable header.
#include <utility>

#include "gateway/gateway.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "gateway/address_limits.h"
#include "gateway/board_files.h"
#include "gateway/host_check.h"
#include "gateway/log_format.h"
#include "gateway/log_limit.h"
#include "gateway/login_claims.h"
#include "gateway/pacing.h"
#include "gateway/page_words.h"
#include "gateway/resume_tokens.h"
#include "gateway/rules.h"
#include "gateway/static_files.h"
#include "swap/messages.h"
#include "swap/network_file_system.h"
#include "swap/ride_out.h"
#include "swap/scanner.h"
#include "swap/swap.h"

namespace gateway {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

// Page requests' connections at once, sockets waiting for their upgrade among them: a table of 200
// and its spare, each with a page load or two beside its socket.
constexpr size_t kMostHttp = 512;
constexpr size_t kMostTurnedAway = 64;  // connections being told that the gateway is busy
constexpr int kMostRequests = 100;      // requests on one connection
// A request's header whole within it, and a kept-alive connection idle no longer.
constexpr auto kRequestTime = std::chrono::seconds(5);
// A socket not logged in for so long gives its place to a newcomer when the gateway or its
// address is full. It is not closed before: the page opens its socket before its player has
// typed a name, and a page with no name to come back as ends its game when its socket closes.
constexpr int64_t kUnknownMs = 10000;
constexpr size_t kSlice = 256;  // records taken and handed on at one look; the rest at once
constexpr auto kSendTime = std::chrono::seconds(60);  // the page's largest file, on a slow network
constexpr size_t kHeaderLimit = 8192;
constexpr size_t kLargestMessage = 512;  // beyond it the socket is closed unread

int64_t now_ms() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// A browser's bytes in a log line: printable as they are, others as \xNN, at most 60 of them.
std::string shown(std::string_view bytes) {
    std::string out;
    for (size_t i = 0; i < bytes.size() && i < 60; ++i) {
        const auto b = static_cast<unsigned char>(bytes[i]);
        if (b >= 32 && b < 127 && b != '\\') {
            out += static_cast<char>(b);
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", b);
            out += hex;
        }
    }
    if (bytes.size() > 60) out += "...";
    return out;
}

std::string address_of(const tcp::socket& socket) {
    beast::error_code ec;
    const tcp::endpoint e = socket.remote_endpoint(ec);
    if (ec) return "?";
    return endpoint_text(e);
}

void log_line(const std::string& line) {
    std::fprintf(stderr, "kalvor-web: %s %s\n", log_time().c_str(), line.c_str());
}

// Swp_wrong ends a program after its words; the gateway goes on serving, so its farewell throws.
struct FileFailed {};
[[noreturn]] void file_failed(const char*) { throw FileFailed{}; }

// A file that leaves a call or a record waiting this long is not answering: the browsers are told.
constexpr int64_t kNotAnsweringMs = 2000;
// After a failure the file is tried again this often.
constexpr auto kTryAgain = std::chrono::seconds(1);

const char kNotAnswering[] = "the room's file is not answering; your answer waits";

}  // namespace

struct Player;

struct Gateway::Impl : NameHolders, std::enable_shared_from_this<Gateway::Impl> {
    Impl(asio::io_context& context, Settings s)
        : io(context),
          settings(std::move(s)),
          acceptor(context),
          expiry(context),
          sweeper(context),
          per_address(PerAddress::for_players(settings.per_address)),
          hosts(settings.listen.address(), settings.host_names),
          tokens(settings.token_store) {}

    asio::io_context& io;
    Settings settings;
    tcp::acceptor acceptor;
    asio::steady_timer expiry;  // runs while a login waits for its answer
    bool expiry_armed = false;
    asio::steady_timer sweeper;  // once a second: floods, the log's held-back count
    PerAddress per_address;
    AddressCounts sockets_of, connections_of;  // by address; before the players, who give back
    HostCheck hosts;
    LoginClaims claims;
    LogLimit refusals;
    std::set<std::shared_ptr<Player>> players;
    std::map<std::string, Player*, std::less<>> names;  // every name a connection holds
    size_t http_connections = 0;
    // The file's trouble as last told: a failure's sentence, or kNotAnswering; "" when fine.
    std::string trouble;
    std::chrono::steady_clock::time_point try_again_at;
    bool failed = false;     // the swap layer met a failure: a fresh helper at try_again_at
    size_t turned_away = 0;  // connections being told the gateway is busy
    void turn_away(tcp::socket socket, const std::string& why);
    bool stopped = false;
    ResumeTokens tokens;

    // The looks at the file: at the poll's time, at a notice from inotify, and soon again while
    // a call is on its way.
    asio::steady_timer look_timer{io};
    std::optional<asio::posix::stream_descriptor> changes;
    std::string file_name;
    int64_t place = -1;  // the end, at the first look
    int next_soon_ms = 1;

    bool held_by_other(std::string_view name, const void* asker) const override;
    void accept();
    void watch(const std::string& dir);
    void wait_for_change();
    void look();
    void arm_look(std::chrono::milliseconds after);
    void tell(const std::string& what);
    void failure();
    void take(const SwapRecord& rec);
    void write(const Record& r, Player* login = nullptr);
    void judge(Player& p, std::string_view message, bool binary);
    bool resume(Player& p, std::string_view message, bool binary);  // resume_tokens.h's part
    void settle(Player& p, const std::string& name_before, LoginState phase_before);
    void arm_expiry();
    void gone(Player& p);
    void refusal(const std::string& line);
    bool make_room(const std::string& address);
    void sweep();
    void lose_name(Player& p, const char* body, const char* why);
    // A name the socket has left: its claim and (on "r") its token forgotten, the browser told.
    void name_lost(Player& p, const std::string& name, const char* body, const char* why);
    // The logins of ours queued and not yet known written, with their tickets (Swp_ticket).
    struct Unplaced {
        Player* who;
        uint64_t ticket;
        std::string name;
    };
    std::vector<Unplaced> unplaced;
    void place_logins();
    void refuse_claims(const std::vector<LoginClaims::Claimant>& refused, const char* why);
    void forget_claim(const Player& p);
};

// One browser's socket.
struct Player : std::enable_shared_from_this<Player> {
    Player(tcp::socket&& socket, Gateway::Impl& g, std::string counted)
        : ws(std::move(socket)),
          gateway(g),
          address(address_of(beast::get_lowest_layer(ws).socket())),
          counted_as(std::move(counted)),
          opened_at(now_ms()) {}
    ~Player() { gateway.sockets_of.give_back(counted_as); }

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

    void start(http::request<http::empty_body> request) {
        beast::get_lowest_layer(ws).expires_never();
        ws.set_option(websocket::stream_base::timeout::suggested(beast::role_type::server));
        ws.read_message_max(kLargestMessage);
        // Pings and pongs count as messages do: a flood of them is closed.
        ws.control_callback([this](websocket::frame_type, beast::string_view) {
            if (closing || rules.frame_allowed(now_ms())) return;
            gateway.refusal(address +
                            ": refused (floods with control frames): the socket is closed");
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

    void read() {
        ws.async_read(buffer, [self = shared_from_this()](beast::error_code ec, size_t) {
            if (ec) return self->gateway.gone(*self);
            const std::string message = beast::buffers_to_string(self->buffer.data());
            self->buffer.consume(self->buffer.size());
            self->gateway.judge(*self, message, self->ws.got_binary());
            if (!self->closing) self->read();
        });
    }

    // `chat`: another player's chat line, which a socket that falls behind may miss.
    void send(bool text, std::string message, bool chat = false) {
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

    void write_next() {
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

    // The swap file failed: the game shows "Swap File Wrong." and this reason.
    void fail(const std::string& reason) {
        send(true, reason);
        closing = true;
        if (!writing) close_now();
    }

    void close(websocket::close_code code) {
        closing = true;
        // Nothing more goes out, but the message being written stays until its write is done.
        waiting.erase(waiting.begin() + (writing && !waiting.empty() ? 1 : 0), waiting.end());
        close_code = code;
        if (!writing) close_now();
    }

    websocket::close_code close_code = websocket::close_code::normal;
    bool close_started = false;
    void close_now() {
        if (close_started) return;
        close_started = true;
        ws.async_close(close_code, [self = shared_from_this()](beast::error_code) {
            self->gateway.gone(*self);
        });
    }
};

// One connection of page requests; an upgrade at /swap becomes a Player.
struct PageConnection : std::enable_shared_from_this<PageConnection> {
    PageConnection(tcp::socket&& socket, Gateway::Impl& g, std::string counted)
        : stream(std::move(socket)), gateway(g), counted_as(std::move(counted)) {
        ++gateway.http_connections;
    }
    ~PageConnection() {
        --gateway.http_connections;
        gateway.connections_of.give_back(counted_as);
    }

    beast::tcp_stream stream;
    Gateway::Impl& gateway;
    std::string counted_as;
    beast::flat_buffer buffer;
    std::optional<http::request_parser<http::empty_body>> parser;
    int requests = 0;

    void read() {
        parser.emplace();
        parser->header_limit(kHeaderLimit);
        stream.expires_after(kRequestTime);
        http::async_read(
            stream, buffer, *parser, [self = shared_from_this()](beast::error_code ec, size_t) {
                if (ec) {
                    beast::error_code ignored;
                    self->stream.socket().shutdown(tcp::socket::shutdown_both, ignored);
                    return;
                }
                self->answer(self->parser->release());
            });
    }

    void answer(http::request<http::empty_body> req) {
        ++requests;
        const std::string host(req[http::field::host]);
        if (!gateway.hosts.host_allowed(host, now_ms())) {
            gateway.refusal(address_of(stream.socket()) + ": refused: a request for " +
                            shown(host) + ", not one of the gateway's names");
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
        if (BoardFile board; board_file(gateway.settings.board, path, board, board_found)) {
            return answer_board(req, std::move(board));
        }
        const auto found = gateway.settings.page.find(
            std::string(path == "/" ? std::string_view("/index.html") : path));
        if (req.method() != http::verb::get && req.method() != http::verb::head) {
            res->result(http::status::method_not_allowed);
            res->set(http::field::allow, "GET, HEAD");
            res->prepare_payload();
        } else if (found == gateway.settings.page.end()) {
            res->result(http::status::not_found);
            res->prepare_payload();
        } else {
            const PageFile& f = found->second;
            // Asked again at every load, the answer a 304 while the ETag stays.
            const auto header = [&req](http::field field) {
                const auto v = req[field];
                return std::string_view(v.data(), v.size());
            };
            const bool same = etag_matches(header(http::field::if_none_match), f.etag);
            const bool gzip =
                !f.gzipped.empty() && accepts_gzip(header(http::field::accept_encoding));
            const std::string& bytes = gzip ? f.gzipped : f.content;
            res->result(same ? http::status::not_modified : http::status::ok);
            res->set(http::field::content_type, f.type);
            res->set(http::field::cache_control, "no-cache");
            res->set(http::field::etag, f.etag);
            if (!f.gzipped.empty()) res->set(http::field::vary, "Accept-Encoding");
            if (gzip) res->set(http::field::content_encoding, "gzip");
            res->set("X-Content-Type-Options", "nosniff");
            res->set("Referrer-Policy", "no-referrer");
            res->set("Content-Security-Policy",
                     "default-src 'self'; script-src 'self' 'wasm-unsafe-eval'; "
                     "connect-src 'self'; frame-ancestors 'none'");
            if (same) {
                // A 304 has no body.
            } else if (req.method() == http::verb::head) {
                res->content_length(bytes.size());
            } else {
                res->body() = http::span_body<const char>::value_type(bytes.data(), bytes.size());
                res->prepare_payload();
            }
        }
        auto then = [self = shared_from_this(), res](beast::error_code ec, size_t) {
            if (ec || !res->keep_alive()) {
                beast::error_code ignored;
                self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->read();
        };
        stream.expires_after(kSendTime);
        http::async_write(stream, *res, std::move(then));
    }

    bool board_found = false;

    // The board's page or data, fresh from its folder; its own policy (in the page) says what
    // runs: its inline script and its data beside it.
    void answer_board(const http::request<http::empty_body>& req, BoardFile board) {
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
            if (req.method() != http::verb::head) res->body() = std::move(board.content);
        }
        res->prepare_payload();
        // A HEAD tells the length a GET would bring.
        if (board_found && req.method() == http::verb::head)
            res->content_length(board.content.size());
        auto then = [self = shared_from_this(), res](beast::error_code ec, size_t) {
            if (ec || !res->keep_alive()) {
                beast::error_code ignored;
                self->stream.socket().shutdown(tcp::socket::shutdown_send, ignored);
                return;
            }
            self->read();
        };
        stream.expires_after(kSendTime);
        http::async_write(stream, *res, std::move(then));
    }

    void refuse(http::status status, const char* why) {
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

    // Refused for a bound: told why over the socket, since a page cannot read the HTTP refusal of
    // its upgrade; past the bound on those being told, the 503 alone.
    void refuse_socket(http::request<http::empty_body> req, const std::string& why) {
        if (gateway.turned_away >= kMostTurnedAway) {
            return refuse(http::status::service_unavailable, (why + "\n").c_str());
        }
        ++gateway.turned_away;
        auto ws = std::make_shared<websocket::stream<beast::tcp_stream>>(stream.release_socket());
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

    void upgrade(http::request<http::empty_body> req) {
        const std::string address = address_of(stream.socket());
        // Only the gateway's own page opens the socket: its origin is the address it was
        // loaded from, the Host the browser names.
        const std::string host(req[http::field::host]);
        const std::string origin(req[http::field::origin]);
        if (req.target() != "/swap") return refuse(http::status::not_found, "no such socket\n");
        if (!HostCheck::same_origin(origin, host)) {
            gateway.refusal(address + ": refused: a socket for the page of another origin (" +
                            shown(origin) + ")");
            return refuse(http::status::forbidden, "only the game's own page opens the socket\n");
        }
        if (!gateway.make_room(counted_as)) {
            const bool table_full = gateway.players.size() >= gateway.settings.most_players;
            gateway.refusal(address + ": refused: " +
                            (table_full ? "the gateway has all the players it takes"
                                        : "its address has all the sockets it may hold"));
            return refuse_socket(std::move(req),
                                 table_full ? "The table is full: try again in a moment."
                                            : "This machine has all the game's windows it may "
                                              "open: close one, then try again.");
        }
        gateway.sockets_of.take(counted_as, static_cast<size_t>(-1));
        auto player = std::make_shared<Player>(stream.release_socket(), gateway, counted_as);
        gateway.players.insert(player);
        player->start(std::move(req));
    }
};

bool Gateway::Impl::held_by_other(std::string_view name, const void* asker) const {
    const auto found = names.find(name);
    return found != names.end() && &found->second->rules != asker;
}

void Gateway::Impl::accept() {
    acceptor.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
        if (self->stopped) return;
        if (!ec) {
            beast::error_code e;
            const tcp::endpoint peer = socket.remote_endpoint(e);
            const std::string counted = e ? "?" : counted_address(peer.address());
            if (self->http_connections >= kMostHttp) {
                self->refusal(address_of(socket) + ": refused: too many connections at once");
                self->turn_away(std::move(socket), "the gateway is busy: try again in two seconds");
            } else if (!self->connections_of.take(counted, self->per_address.connections)) {
                self->refusal(address_of(socket) +
                              ": refused: its address has all the page "
                              "connections it may hold");
                self->turn_away(std::move(socket),
                                "this machine has all the connections it may open: "
                                "try again in two seconds");
            } else {
                std::make_shared<PageConnection>(std::move(socket), *self, counted)->read();
            }
        }
        self->accept();
    });
}

// A connection past a bound: told so in a 503, not closed unanswered; the page tries again. Past
// the bound on those being told, the socket closes as it goes.
void Gateway::Impl::turn_away(tcp::socket socket, const std::string& why) {
    if (turned_away >= kMostTurnedAway) return;
    ++turned_away;
    auto said = std::make_shared<std::string>(
        "HTTP/1.1 503 Service Unavailable\r\nServer: kalvor-web\r\nRetry-After: 2\r\n"
        "Connection: close\r\nContent-Type: text/plain\r\nContent-Length: " +
        std::to_string(why.size() + 1) + "\r\n\r\n" + why + "\n");
    auto s = std::make_shared<tcp::socket>(std::move(socket));
    asio::async_write(*s, asio::buffer(*said),
                      [self = shared_from_this(), s, said](beast::error_code, size_t) {
                          --self->turned_away;
                          beast::error_code ignored;
                          s->shutdown(tcp::socket::shutdown_both, ignored);
                      });
}

void Gateway::Impl::settle(Player& p, const std::string& name_before, LoginState phase_before) {
    const LoginState phase = p.rules.phase();
    const std::string& name = p.rules.name();
    if (phase_before != LoginState::kNone && (phase == LoginState::kNone || name != name_before)) {
        const auto found = names.find(name_before);
        if (found != names.end() && found->second == &p) names.erase(found);
        if (phase_before == LoginState::kPlaying) {
            log_line(p.address + ": " + name_before + " leaves");
        }
    }
    if (phase != LoginState::kNone) names[name] = &p;
    if (phase == LoginState::kPlaying && phase_before != LoginState::kPlaying) {
        log_line(p.address + ": " + name + " joins");
    }
    if (phase == LoginState::kPending) arm_expiry();
}

void Gateway::Impl::arm_expiry() {
    if (expiry_armed) return;
    expiry_armed = true;
    expiry.expires_after(std::chrono::seconds(1));
    expiry.async_wait([self = shared_from_this()](beast::error_code ec) {
        self->expiry_armed = false;
        if (ec || self->stopped) return;
        bool waiting = false;
        for (const auto& p : self->players) {
            const std::string name = p->rules.name();
            if (p->rules.expire(now_ms())) {
                self->forget_claim(*p);
                self->settle(*p, name, LoginState::kPending);
            }
            waiting = waiting || p->rules.phase() == LoginState::kPending;
        }
        if (waiting) self->arm_expiry();
    });
}

void Gateway::Impl::write(const Record& r, Player* login) {
    // Queued in order behind the others, never waited for: they go out as the file takes them.
    try {
        Swp_setfarewell(file_failed);
        Send(r.from.c_str(), r.to.c_str(), r.body.c_str());
        // Where a login lands in the file is known once it is written (place_logins): its answer
        // is the first one after it. A login the queue could not take has no answer of its own.
        if (const uint64_t ticket = login != nullptr ? Swp_ticket() : 0; ticket != 0) {
            claims.queued(login, r.from, now_ms());
            unplaced.push_back({login, ticket, r.from});
        }
        Swp_setfarewell(nullptr);
    } catch (const FileFailed&) {
        failure();
    }
}

void Gateway::Impl::failure() {
    if (!failed && trouble != Swp_reason()) {
        log_line(std::string(Swp_reason()) + "; tried again every second");
        tell(Swp_reason());
    }
    // The next try is a second after the failure was met, however many sends meet it meanwhile:
    // browsers that write more often than that must not put it off for ever.
    if (!failed) try_again_at = std::chrono::steady_clock::now() + kTryAgain;
    failed = true;
}

void Gateway::Impl::tell(const std::string& what) {
    if (what == trouble) return;
    trouble = what;
    if (what.empty()) {
        log_line("the swap file answers again");
        return;
    }
    if (what == kNotAnswering) log_line("the swap file is not answering; records wait");
    for (const auto& p : players) p->send(true, what);
}

// The page's words, and a login with a live token: taken here; true when nothing else is to do.
bool Gateway::Impl::resume(Player& p, std::string_view message, bool binary) {
    if (!binary && page_words::is_page_word(message)) {
        if (!p.page_words.take(now_ms())) {
            refusal(p.address + ": refused (page words too often): the socket is closed");
            p.close(websocket::close_code::policy_error);
            return true;
        }
        p.page = true;
        if (message == page_words::kPing) p.send(true, std::string(page_words::kPong));
        if (const auto r = page_words::read_resume(message)) {
            const bool live = tokens.valid(r->name, r->token);
            p.resume_name = live ? r->name : "";
            p.resume_token = live ? r->token : "";
            p.send(true, std::string(live ? page_words::kResumeOk : page_words::kResumeUnknown));
            if (!live) refusal(p.address + ": no live token for " + shown(r->name));
        }
        return true;
    }
    // Only a login is this part's: its body "o" ends the record.
    constexpr std::string_view kLoginEnd = "\x04o\x05";
    if (!binary || message.size() < kLoginEnd.size() ||
        message.substr(message.size() - kLoginEnd.size()) != kLoginEnd) {
        return false;
    }
    const std::optional<Record> r = parse_browser_record(message);
    if (!r || r->body != std::string(1, messages::kLogin) || r->to != messages::kServer) {
        return false;
    }
    // A new login as another name forgets the token of the name held.
    if (!p.rules.name().empty() && p.rules.name() != r->from) tokens.forget(p.rules.name());
    if (!p.resume_name.empty() && p.resume_name != r->from) tokens.forget(p.resume_name);
    const bool live = !p.resume_name.empty() && p.resume_name == r->from &&
                      tokens.valid(p.resume_name, p.resume_token);
    p.resume_name.clear();
    p.resume_token.clear();
    if (!live || !p.page_words.take(now_ms())) return false;
    // The same browser back: a socket it left behind holds the name no more, and is closed; a
    // login of another's for the name waits no more, refused as the server refuses a name in
    // use. A new token, so that a copy of the old one (a duplicated tab) lets nobody in.
    if (const auto held = names.find(r->from); held != names.end() && held->second != &p) {
        Player& old = *held->second;
        if (old.rules.phase() == LoginState::kPlaying) {
            old.rules.leave();
            settle(old, r->from, LoginState::kPlaying);
            forget_claim(old);
            refusal(old.address + ": " + r->from +
                    " is not this socket's any more (its browser came back with its token)");
            old.close(websocket::close_code::normal);
        } else {
            lose_name(old, "p", "the name's own browser came back with its token");
        }
    }
    // A resumed login is written nowhere: no claim of this socket's waits for an answer.
    forget_claim(p);
    const std::string name_before = p.rules.name();
    const LoginState phase_before = p.rules.phase();
    const ServerHold hold = tokens.hold(r->from);
    const std::string token = tokens.rotate(r->from);
    p.rules.resumed(r->from, hold);
    settle(p, name_before, phase_before);
    log_line(p.address + ": " + r->from + " resumes with its token");
    // As the server accepts a login, to this browser only; the page then answers the roll call.
    p.send(false, frame(messages::kServer, r->from,
                        messages::login_accepted(tokens.seconds_left(now_ms())).text));
    if (!token.empty()) p.send(true, page_words::token(token, r->from));
    p.send(true, page_words::resumed(r->from));
    return true;
}

void Gateway::Impl::judge(Player& p, std::string_view message, bool binary) {
    if (resume(p, message, binary)) return;
    const std::string name_before = p.rules.name();
    const LoginState phase_before = p.rules.phase();
    const Judgement j = p.rules.judge(message, binary, now_ms(), *this);
    switch (j.verdict) {
        case Verdict::kWrite: {
            const std::optional<Record> r = parse_browser_record(message);
            const bool login = p.rules.phase() == LoginState::kPending;
            if (login) forget_claim(p);  // an earlier login's answer is not this one's
            settle(p, name_before, phase_before);
            write(*r, login ? &p : nullptr);
            break;
        }
        case Verdict::kNameTaken: {
            const std::optional<Record> r = parse_browser_record(message);
            settle(p, name_before, phase_before);
            refusal(p.address + ": name taken: " + shown(r->from) + " (" + j.reason + ")");
            // As the server refuses a name in use, to this browser only.
            p.send(false, frame("SERVER", r->from, "p"));
            break;
        }
        case Verdict::kRefuse:
            settle(p, name_before, phase_before);
            refusal(p.address + ": refused (" + j.reason + "): " + shown(message));
            break;
        case Verdict::kClose:
            refusal(p.address + ": refused (" + j.reason + "): the socket is closed");
            // Cut off, with no closing handshake: a flood would go on through it.
            gone(p);
            break;
    }
}

void Gateway::Impl::gone(Player& p) {
    const auto self = p.shared_from_this();
    if (players.erase(self) == 0) return;
    forget_claim(p);
    const std::string name = p.rules.name();
    const LoginState phase = p.rules.phase();
    p.rules.leave();
    settle(p, name, phase);
    beast::error_code ignored;
    beast::get_lowest_layer(p.ws).socket().close(ignored);
}

void Gateway::Impl::take(const SwapRecord& rec) {
    const std::string_view to(rec.to);
    const std::string_view from(rec.from);
    const std::string_view body(rec.body, rec.bodylen);
    const char kind = body.empty() ? 0 : body[0];
    const int64_t now = now_ms();
    const bool login = to == messages::kServer && kind == messages::kLogin;
    const bool answer = from == messages::kServer &&
                        (kind == messages::kLoginAccepted || kind == messages::kNameTaken ||
                         kind == messages::kServerFull);
    // Every login of ours the file holds up to here is written: its place is known.
    if (login || answer) place_logins();
    if (login) {
        refuse_claims(claims.login_read(from, place, now),
                      "another login for it at the same moment");
        return;
    }
    // The tokens' names follow the server's hold (server_hold.h) as the sockets' do.
    tokens.read(from, to, body, now);
    Player* answered = nullptr;  // whose login this answers, when a browser's of ours
    if (answer) {
        const LoginClaims::Answer a = claims.answer_read(to, place, now);
        refuse_claims(a.refused, "another login for it at the same moment");
        // The name went to a login not of a browser of ours: the server had let it go, and a
        // token for it lets nobody in as another's seat.
        if (kind == messages::kLoginAccepted && a.to == nullptr) tokens.forget(to);
        if (const auto found = names.find(to); found != names.end()) {
            Player& holder = *found->second;
            if (a.to == &holder && holder.rules.phase() == LoginState::kPending) {
                answered = &holder;
            } else if (kind == messages::kLoginAccepted && a.to != &holder &&
                       holder.rules.phase() == LoginState::kPlaying) {
                // The server let another login have the name: it had dropped this one.
                lose_name(holder, "r", "the server gave the name to another login");
            }
        }
    }
    const bool chat = droppable(from, to, body);
    std::string framed;
    auto pass = [&](Player& p) {
        const std::string name = p.rules.name();
        const LoginState phase = p.rules.phase();
        if (answer && &p != answered) return;
        if (!p.rules.hears(from, to, body)) {
            if (p.rules.dropped()) {
                // The rules have let the name go: the table of names and the browser follow.
                settle(p, name, phase);
                name_lost(p, name, "r", "not seen by the server in the last deal");
            }
            return;
        }
        if (framed.empty()) {
            framed = frame(std::string_view(rec.from, rec.fromlen),
                           std::string_view(rec.to, rec.tolen), body);
        }
        p.send(false, framed, chat);
        if (phase == LoginState::kPending && p.rules.phase() == LoginState::kPlaying && p.page) {
            // The server took the login: the page's token for coming back as the name.
            if (const std::string t = tokens.issue(name); !t.empty()) {
                p.send(true, page_words::token(t, name));
            }
        }
        if (phase == LoginState::kPending && p.rules.phase() == LoginState::kNone) {
            refusal(p.address + (kind == 'y' ? ": the server is full for " : ": name taken: ") +
                    name + " (the server's answer)");
        }
        settle(p, name, phase);
    };
    if (to == messages::kAll) {
        // A player dropped here leaves the table of names, not the set of players.
        for (const auto& p : players) pass(*p);
    } else if (const auto found = names.find(to); found != names.end()) {
        pass(*found->second);
    }
}

void Gateway::Impl::place_logins() {
    std::vector<Player*> lost;
    for (auto u = unplaced.begin(); u != unplaced.end();) {
        int64_t end = 0;
        const int16_t written = Swp_written(u->ticket, &end);
        if (written == 0) {
            ++u;
            continue;
        }
        if (written == 1) {
            claims.placed(u->who, u->name, end);
        } else {
            lost.push_back(u->who);
        }
        u = unplaced.erase(u);
    }
    for (Player* p : lost) {
        if (p->rules.phase() == LoginState::kPending) {
            lose_name(*p, "p", "where its login went in the file is not known");
        }
    }
}

void Gateway::Impl::refuse_claims(const std::vector<LoginClaims::Claimant>& refused,
                                  const char* why) {
    for (LoginClaims::Claimant c : refused) {
        for (const auto& p : players) {
            if (p.get() == c && p->rules.phase() == LoginState::kPending) lose_name(*p, "p", why);
        }
    }
}

void Gateway::Impl::forget_claim(const Player& p) {
    claims.forget(&p);
    std::erase_if(unplaced, [&p](const Unplaced& u) { return u.who == &p; });
}

void Gateway::Impl::lose_name(Player& p, const char* body, const char* why) {
    const std::string name = p.rules.name();
    const LoginState phase = p.rules.phase();
    if (phase == LoginState::kNone) return;
    p.rules.leave();
    settle(p, name, phase);
    name_lost(p, name, body, why);
}

void Gateway::Impl::name_lost(Player& p, const std::string& name, const char* body,
                              const char* why) {
    forget_claim(p);
    refusal(p.address + ": " + name + " is not this socket's any more (" + why + ")");
    // In the server's words: "p" a name in use, "r" a player it does not know. A name the
    // server holds no more has no token either.
    if (body == std::string_view("r")) tokens.forget(name);
    p.send(false, frame(messages::kServer, name, body));
}

void Gateway::Impl::refusal(const std::string& line) {
    const std::string passed = refusals.pass(line, now_ms());
    if (!passed.empty()) log_line(passed);
}

bool Gateway::Impl::make_room(const std::string& address) {
    const bool address_full = sockets_of.held(address) >= per_address.sockets;
    const bool table_full = players.size() >= settings.most_players;
    if (!address_full && !table_full) return true;
    // The longest-waiting socket not logged in, of the address when it is the address that is
    // full, gives its place.
    const int64_t now = now_ms();
    std::shared_ptr<Player> oldest;
    for (const auto& p : players) {
        if (p->rules.phase() != LoginState::kNone || p->closing ||
            now - p->opened_at < kUnknownMs) {
            continue;
        }
        if (address_full && p->counted_as != address) continue;
        if (!oldest || p->opened_at < oldest->opened_at) oldest = p;
    }
    if (!oldest) return false;
    refusal(oldest->address + ": closed: not logged in, its place wanted by another socket");
    gone(*oldest);
    return true;
}

void Gateway::Impl::sweep() {
    sweeper.expires_after(std::chrono::seconds(1));
    sweeper.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (ec || self->stopped) return;
        for (const auto& p :
             std::vector<std::shared_ptr<Player>>(self->players.begin(), self->players.end())) {
            if (!p->closing && p->ws.next_layer().rate_policy().floods()) {
                self->refusal(p->address + ": refused (floods with frames): the socket is closed");
                self->gone(*p);
            }
            if (p->chat_dropped > 0) {
                self->refusal(p->address + ": " + std::to_string(p->chat_dropped) +
                              " chat lines not sent: its browser fell behind");
                p->chat_dropped = 0;
            }
        }
        const std::string held = self->refusals.held_back(now_ms());
        if (!held.empty()) log_line(held);
        self->sweep();
    });
}

void Gateway::Impl::look() {
    if (stopped) return;
    if (failed) {
        if (std::chrono::steady_clock::now() < try_again_at) {
            return arm_look(std::chrono::duration_cast<std::chrono::milliseconds>(kTryAgain));
        }
        failed = false;
        Swp_restart();
    }
    // Its places are kept for the last 2,048 records written: taken while they are.
    place_logins();
    size_t taken = 0;
    try {
        Swp_setfarewell(file_failed);
        SwapRecord rec;
        while (taken < kSlice && Swp_receiveany(&rec, &place) == 1) {
            take(rec);
            ++taken;
        }
        Swp_setfarewell(nullptr);
    } catch (const FileFailed&) {
        failure();
        return arm_look(std::chrono::duration_cast<std::chrono::milliseconds>(kTryAgain));
    }
    const int64_t unanswered = Swp_unanswered();
    if (unanswered >= kNotAnsweringMs) {
        tell(kNotAnswering);
    } else if (unanswered == 0 && !trouble.empty()) {
        tell("");
    }
    // A burst in the file is handed on in slices, the sockets served between them.
    if (taken == kSlice) return arm_look(std::chrono::milliseconds(0));
    // A call on its way answers within milliseconds on a file that works: looked at again soon,
    // less often the longer it takes.
    if (Swp_pending()) {
        next_soon_ms = std::min(next_soon_ms * 2, 100);
        return arm_look(std::chrono::milliseconds(next_soon_ms));
    }
    next_soon_ms = 1;
    arm_look(std::chrono::milliseconds(trouble.empty() ? settings.poll_ms : 1000));
}

void Gateway::Impl::arm_look(std::chrono::milliseconds after) {
    look_timer.expires_after(after);
    look_timer.async_wait([self = shared_from_this()](beast::error_code ec) {
        if (!ec) self->look();
    });
}

void Gateway::Impl::watch(const std::string& dir) {
    // Asleep until the file changes (only its own name wakes the gateway), or the poll's time,
    // for changes inotify cannot see. inotify's notices tell only of this machine's writes.
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return;
    if (inotify_add_watch(
            fd, dir.c_str(),
            IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_ATTRIB | IN_CLOSE_WRITE) < 0) {
        close(fd);
        return;
    }
    changes.emplace(io, fd);
    wait_for_change();
}

void Gateway::Impl::wait_for_change() {
    changes->async_wait(asio::posix::stream_descriptor::wait_read, [self = shared_from_this()](
                                                                       beast::error_code ec) {
        if (ec || self->stopped) return;
        bool changed = false;
        alignas(inotify_event) char events[4096];
        for (ssize_t n; (n = ::read(self->changes->native_handle(), events, sizeof events)) > 0;) {
            for (char* at = events; at < events + n;) {
                const auto* e = reinterpret_cast<const inotify_event*>(at);
                changed = changed || (e->len > 0 && self->file_name == e->name) ||
                          (e->mask & IN_Q_OVERFLOW) != 0;
                at += sizeof(inotify_event) + e->len;
            }
        }
        // A burst of appends (a deal's answers) is read in one look, a
        // moment after its first notice.
        if (changed && !self->failed && !Swp_pending()) {
            self->arm_look(std::chrono::milliseconds(2));
        }
        self->wait_for_change();
    });
}

Gateway::Gateway(asio::io_context& io, Settings settings)
    : impl_(std::make_shared<Impl>(io, std::move(settings))) {}

Gateway::~Gateway() { stop(); }

bool Gateway::start(std::string& error) {
    beast::error_code ec;
    Impl& g = *impl_;
    g.acceptor.open(g.settings.listen.protocol(), ec);
    if (!ec && g.settings.listen.address().is_v6()) {
        g.acceptor.set_option(asio::ip::v6_only(false), ec);
    }
    if (!ec) g.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
    if (!ec) g.acceptor.bind(g.settings.listen, ec);
    if (!ec) g.acceptor.listen(asio::socket_base::max_listen_connections, ec);
    if (ec) {
        error = ec.message();
        return false;
    }
    // Through the swap layer's helper, as every program: the gateway's one thread never waits on
    // the file, and a trouble of the file, however long, is told and ridden out, never an end.
    Swp_setcallwait(0);
    swap_detail::RideOut::set_bound(std::chrono::hours(24 * 365));
    const std::string dir = g.settings.swap_path.substr(0, g.settings.swap_path.rfind('/') + 1);
    g.file_name = g.settings.swap_path.substr(dir.size());
    g.watch(dir.empty() ? "." : dir);
    g.accept();
    g.sweep();
    g.look();
    return true;
}

uint16_t Gateway::port() const {
    beast::error_code ec;
    return impl_->acceptor.local_endpoint(ec).port();
}

void Gateway::stop() {
    Impl& g = *impl_;
    if (g.stopped) return;
    g.stopped = true;
    beast::error_code ignored;
    g.acceptor.close(ignored);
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
