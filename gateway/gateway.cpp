// SPDX-License-Identifier: GPL-2.0-or-later
// Boost.Beast under C++20 with GCC 12 wants <utility> before asio's awaitable header.
#include <utility>

#include "gateway/gateway.h"

#include <boost/asio/ip/v6_only.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/websocket.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <deque>
#include <fstream>
#include <set>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/inotify.h>
#include <sys/statfs.h>
#include <unistd.h>

#include "gateway/follower.h"
#include "gateway/page_words.h"
#include "gateway/resume_tokens.h"
#include "gateway/rules.h"
#include "gateway/static_files.h"
#include "swap/messages.h"
#include "swap/swap.h"

namespace gateway {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace websocket = beast::websocket;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kMostWaiting = 1024;  // records waiting to go out to one browser
// Page requests' connections at once, sockets waiting for their upgrade among them: a table of 200
// and its spare, each with a page load or two beside its socket.
constexpr size_t kMostHttp = 512;
constexpr size_t kMostTurnedAway = 64;  // connections being told that the gateway is busy
constexpr int kMostRequests = 100;      // requests on one connection
constexpr auto kRequestTime = std::chrono::seconds(10);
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
    std::ostringstream s;
    s << e;
    return s.str();
}

void log_line(const std::string& line) { std::fprintf(stderr, "kalvor-web: %s\n", line.c_str()); }

// Swp_wrong ends a program after its words; the gateway goes on serving, so its farewell throws.
struct WriteFailed {};
[[noreturn]] void write_failed(const char*) { throw WriteFailed{}; }

}  // namespace

struct Player;

struct Gateway::Impl : NameHolders, std::enable_shared_from_this<Gateway::Impl> {
    Impl(asio::io_context& context, Settings s)
        : io(context),
          settings(std::move(s)),
          acceptor(context),
          expiry(context),
          tokens(settings.token_store) {}

    asio::io_context& io;
    Settings settings;
    tcp::acceptor acceptor;
    asio::steady_timer expiry;  // runs while a login waits for its answer
    bool expiry_armed = false;
    std::set<std::shared_ptr<Player>> players;
    std::map<std::string, Player*, std::less<>> names;  // every name a connection holds
    size_t http_connections = 0;
    size_t turned_away = 0;
    void turn_away(tcp::socket socket);
    std::string read_failure;   // the file cannot be read now
    std::string write_failure;  // Send has failed: the swap file's layer writes no more
    bool stopped = false;
    ResumeTokens tokens;

    std::thread reader;
    int wake_pipe[2] = {-1, -1};
    std::atomic<bool> stopping{false};

    bool held_by_other(std::string_view name, const void* asker) const override;
    void accept();
    void follow();
    void take(std::vector<FileRecord> records, std::string failure);
    void write(const Record& r);
    void judge(Player& p, std::string_view message, bool binary);
    bool resume(Player& p, std::string_view message, bool binary);  // resume_tokens.h's part
    void settle(Player& p, const std::string& name_before, LoginState phase_before);
    void arm_expiry();
    void gone(Player& p);
    std::string failure() const { return write_failure.empty() ? read_failure : write_failure; }
};

// One browser's socket.
struct Player : std::enable_shared_from_this<Player> {
    Player(tcp::socket&& socket, Gateway::Impl& g)
        : ws(std::move(socket)),
          gateway(g),
          address(address_of(beast::get_lowest_layer(ws).socket())) {}

    websocket::stream<beast::tcp_stream> ws;
    Gateway::Impl& gateway;
    std::string address;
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
        ws.async_accept(request, [self = shared_from_this()](beast::error_code ec) {
            if (ec) return self->gateway.gone(*self);
            self->open = true;
            const std::string failure = self->gateway.failure();
            if (!failure.empty()) return self->fail(failure);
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

    void send(bool text, std::string message) {
        if (closing || !open) return;
        if (waiting.size() == kMostWaiting) {
            log_line(address + ": closed: it does not take its records");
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
    PageConnection(tcp::socket&& socket, Gateway::Impl& g) : stream(std::move(socket)), gateway(g) {
        ++gateway.http_connections;
    }
    ~PageConnection() { --gateway.http_connections; }

    beast::tcp_stream stream;
    Gateway::Impl& gateway;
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
        if (websocket::is_upgrade(req)) return upgrade(std::move(req));
        auto res = std::make_shared<http::response<http::span_body<const char>>>();
        res->version(req.version());
        res->set(http::field::server, "kalvor-web");
        res->keep_alive(req.keep_alive() && requests < kMostRequests);
        // The path alone, without a query; "/" is the page itself.
        std::string_view path(req.target().data(), req.target().size());
        path = path.substr(0, path.find('?'));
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
        if (host.empty() || (origin != "http://" + host && origin != "https://" + host)) {
            log_line(address + ": refused: a socket for the page of another origin (" +
                     shown(origin) + ")");
            return refuse(http::status::forbidden, "only the game's own page opens the socket\n");
        }
        if (gateway.players.size() >= gateway.settings.most_players) {
            log_line(address + ": refused: the gateway has all the players it takes");
            return refuse_socket(std::move(req), "The table is full: try again in a moment.");
        }
        auto player = std::make_shared<Player>(stream.release_socket(), gateway);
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
            if (self->http_connections < kMostHttp) {
                std::make_shared<PageConnection>(std::move(socket), *self)->read();
            } else if (self->turned_away < kMostTurnedAway) {
                self->turn_away(std::move(socket));
            }  // else: beyond every bound; the socket closes as it goes
        }
        self->accept();
    });
}

// Too many connections at once: told so, not closed unanswered; the page tries again.
void Gateway::Impl::turn_away(tcp::socket socket) {
    static const std::string kBusy =
        "HTTP/1.1 503 Service Unavailable\r\nServer: kalvor-web\r\nRetry-After: 2\r\n"
        "Connection: close\r\nContent-Type: text/plain\r\nContent-Length: 46\r\n\r\n"
        "the gateway is busy: try again in two seconds\n";
    log_line(address_of(socket) + ": refused: too many connections at once");
    ++turned_away;
    auto s = std::make_shared<tcp::socket>(std::move(socket));
    asio::async_write(*s, asio::buffer(kBusy),
                      [self = shared_from_this(), s](beast::error_code, size_t) {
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
            if (p->rules.expire(now_ms())) self->settle(*p, name, LoginState::kPending);
            waiting = waiting || p->rules.phase() == LoginState::kPending;
        }
        if (waiting) self->arm_expiry();
    });
}

void Gateway::Impl::write(const Record& r) {
    if (!write_failure.empty()) return;
    try {
        Swp_setfarewell(write_failed);
        Send(r.from.c_str(), r.to.c_str(), r.body.c_str());
        Swp_setfarewell(nullptr);
    } catch (const WriteFailed&) {
        write_failure = Swp_reason();
        for (const auto& other : players) other->fail(write_failure);
        log_line("the swap file takes no more records; restart kalvor-web once it is mended");
    }
}

// The page's words, and a login with a live token: taken here; true when nothing else is to do.
bool Gateway::Impl::resume(Player& p, std::string_view message, bool binary) {
    if (!binary && page_words::is_page_word(message)) {
        if (!p.page_words.take(now_ms())) {
            log_line(p.address + ": refused (page words too often): the socket is closed");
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
            if (!live) log_line(p.address + ": no live token for " + shown(r->name));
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
    // The same browser back: its name from a socket it left behind, and a new token, so that
    // a copy of the old one (a duplicated tab) lets nobody in.
    if (const auto held = names.find(r->from); held != names.end() && held->second != &p) {
        Player& old = *held->second;
        const LoginState phase = old.rules.phase();
        old.rules.leave();
        settle(old, r->from, phase);
        old.close(websocket::close_code::normal);
    }
    const std::string name_before = p.rules.name();
    const LoginState phase_before = p.rules.phase();
    const std::string token = tokens.rotate(r->from);
    p.rules.resumed(r->from);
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
            settle(p, name_before, phase_before);
            write(*r);
            break;
        }
        case Verdict::kNameTaken: {
            const std::optional<Record> r = parse_browser_record(message);
            settle(p, name_before, phase_before);
            log_line(p.address + ": name taken: " + shown(r->from) + " (" + j.reason + ")");
            // As the server refuses a name in use, to this browser only.
            p.send(false, frame("SERVER", r->from, "p"));
            break;
        }
        case Verdict::kRefuse:
            settle(p, name_before, phase_before);
            log_line(p.address + ": refused (" + j.reason + "): " + shown(message));
            break;
        case Verdict::kClose:
            log_line(p.address + ": refused (" + j.reason + "): the socket is closed");
            p.close(websocket::close_code::policy_error);
            break;
    }
}

void Gateway::Impl::gone(Player& p) {
    const auto self = p.shared_from_this();
    if (players.erase(self) == 0) return;
    const std::string name = p.rules.name();
    const LoginState phase = p.rules.phase();
    p.rules.leave();
    settle(p, name, phase);
    beast::error_code ignored;
    beast::get_lowest_layer(p.ws).socket().close(ignored);
}

void Gateway::Impl::take(std::vector<FileRecord> records, std::string failure) {
    if (stopped) return;
    if (failure != read_failure) {
        read_failure = failure;
        if (!failure.empty()) {
            log_line(failure);
            for (const auto& p : players) p->fail(failure);
        } else {
            log_line("the swap file can be read again");
        }
    }
    for (const FileRecord& rec : records) {
        const std::string_view to = rec.to_name();
        const std::string_view from = rec.from_name();
        tokens.read(from, to, rec.body, now_ms());
        std::string framed;
        auto pass = [&](Player& p) {
            const std::string name = p.rules.name();
            const LoginState phase = p.rules.phase();
            if (!p.rules.hears(from, to, rec.body)) return;
            if (framed.empty()) framed = frame(rec.from, rec.to, rec.body);
            p.send(false, framed);
            if (phase == LoginState::kPending && p.rules.phase() == LoginState::kPlaying &&
                p.page) {
                if (const std::string t = tokens.issue(name); !t.empty()) {
                    p.send(true, page_words::token(t, name));
                }
            }
            if (phase == LoginState::kPending && p.rules.phase() == LoginState::kNone) {
                log_line(p.address +
                         (rec.body[0] == 'y' ? ": the server is full for " : ": name taken: ") +
                         name + " (the server's answer)");
            }
            settle(p, name, phase);
        };
        if (to == "ALL") {
            for (const auto& p : players) pass(*p);
        } else if (const auto found = names.find(to); found != names.end()) {
            pass(*found->second);
        }
    }
}

void Gateway::Impl::follow() {
    SwapFollower follower(settings.swap_path);
    const int inotify = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    const std::string dir = settings.swap_path.substr(0, settings.swap_path.rfind('/') + 1);
    const std::string file = settings.swap_path.substr(dir.size());
    if (inotify >= 0) {
        inotify_add_watch(
            inotify, dir.empty() ? "." : dir.c_str(),
            IN_MODIFY | IN_CREATE | IN_MOVED_TO | IN_DELETE | IN_ATTRIB | IN_CLOSE_WRITE);
    }
    std::string failure;
    while (!stopping) {
        SwapFollower::Look look = follower.look();
        if (!look.records.empty() || look.failure != failure) {
            failure = look.failure;
            asio::post(io, [self = shared_from_this(), records = std::move(look.records),
                            f = look.failure]() mutable { self->take(std::move(records), f); });
        }
        if (look.more) continue;
        // Asleep until the file changes (only its own name wakes the reader), the gateway stops,
        // or the poll's time, for changes inotify cannot see.
        auto drained = [&] {
            bool changed = false;
            alignas(inotify_event) char events[4096];
            for (ssize_t n; (n = ::read(inotify, events, sizeof events)) > 0;) {
                for (char* at = events; at < events + n;) {
                    const auto* e = reinterpret_cast<const inotify_event*>(at);
                    changed = changed || (e->len > 0 && file == e->name) ||
                              (e->mask & IN_Q_OVERFLOW) != 0;
                    at += sizeof(inotify_event) + e->len;
                }
            }
            return changed;
        };
        for (bool changed = false; !changed && !stopping;) {
            pollfd fds[2] = {{wake_pipe[0], POLLIN, 0}, {inotify, POLLIN, 0}};
            const int wait_ms = failure.empty() ? settings.poll_ms : 1000;
            if (poll(fds, inotify >= 0 ? 2 : 1, wait_ms) <= 0) break;
            if (fds[0].revents != 0) break;
            changed = drained();
        }
        // A burst of appends (a deal's answers, its verdicts) is read in one look: a moment for
        // the rest of it, a few milliseconds at most.
        for (int settle = 0; settle < 3 && inotify >= 0 && !stopping; ++settle) {
            pollfd fd{inotify, POLLIN, 0};
            if (poll(&fd, 1, 1) <= 0) break;
            drained();
        }
    }
    if (inotify >= 0) close(inotify);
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
    if (pipe2(g.wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        error = std::strerror(errno);
        return false;
    }
    g.accept();
    g.reader = std::thread([impl = impl_] { impl->follow(); });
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
    g.stopping = true;
    if (g.wake_pipe[1] >= 0) {
        const char b = 1;
        (void)!::write(g.wake_pipe[1], &b, 1);
    }
    if (g.reader.joinable()) g.reader.join();
    beast::error_code ignored;
    g.acceptor.close(ignored);
    g.expiry.cancel();
    for (const auto& p : std::vector<std::shared_ptr<Player>>(g.players.begin(), g.players.end())) {
        beast::get_lowest_layer(p->ws).socket().close(ignored);
    }
    for (int fd : g.wake_pipe) {
        if (fd >= 0) close(fd);
    }
    g.wake_pipe[0] = g.wake_pipe[1] = -1;
}

std::map<std::string, PageFile> read_page(const std::string& dir, std::string& error) {
    static const std::pair<const char*, const char*> kFiles[] = {
        {"index.html", "text/html; charset=utf-8"},
        {"page.js", "text/javascript; charset=utf-8"},
        {"reconnect.js", "text/javascript; charset=utf-8"},
        {"page.css", "text/css; charset=utf-8"},
        {"kalvor.js", "text/javascript; charset=utf-8"},
        {"kalvor.wasm", "application/wasm"},
        {"kalvor.png", "image/png"},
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
        page["/" + std::string(name)] = {bytes, type, read_precompressed(path), etag_of(bytes)};
    }
    return page;
}

bool local_file_system(const std::string& dir) {
    struct statfs fs;
    if (statfs(dir.c_str(), &fs) != 0) return false;
    switch (static_cast<unsigned long>(fs.f_type)) {
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFF534D42:  // CIFS
        case 0xFE534D42:  // SMB2
        case 0x65735546:  // FUSE: sshfs, GlusterFS
        case 0x01021997:  // 9P
        case 0x5346414F:  // AFS
        case 0x00C36400:  // Ceph
        case 0x73757245:  // Coda
        case 0x7461636F:  // OCFS2
        case 0x01161970:  // GFS2
            return false;
        default:
            return true;
    }
}

}  // namespace gateway
