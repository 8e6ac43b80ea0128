// SPDX-License-Identifier: GPL-2.0-or-later
// The table: the browsers' sockets and the names they hold, what a browser writes judged and
// written (its login's claim on the server's answer), a browser back with its token, each record
// of the file handed to the sockets that hear it, the looks at the file (inotify, the poll, soon
// again while a call is on its way) and its trouble told, and the sweep once a second.
// Boost.Beast under C++20 with GCC 12 wants <utility> before asio's awaitable header.
#include <utility>

#include "gateway/table.h"

#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/websocket.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <vector>

#include <fcntl.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "gateway/log_format.h"
#include "gateway/page_words.h"
#include "gateway/player_socket.h"
#include "gateway/stopped_helper.h"
#include "swap/messages.h"
#include "swap/scanner.h"

namespace gateway {

namespace {

// A socket not logged in for so long gives its place to a newcomer when the gateway or its
// address is full. It is not closed before: the page opens its socket before its player has
// typed a name, and a page with no name to come back as ends its game when its socket closes.
constexpr int64_t kUnknownMs = 10000;
constexpr size_t kSlice = 256;  // records taken and handed on at one look; the rest at once

}  // namespace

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

namespace {

// Swp_wrong ends a program after its words; the gateway goes on serving, so its farewell throws.
struct FileFailed {};
[[noreturn]] void file_failed(const char*) { throw FileFailed{}; }

// A file that leaves a call or a record waiting this long is not answering: the browsers are told.
constexpr int64_t kNotAnsweringMs = 2000;
// After a failure the file is tried again this often.
constexpr auto kTryAgain = std::chrono::seconds(1);

const char kNotAnswering[] = "the room's file is not answering; your answer waits";

}  // namespace

bool Gateway::Impl::held_by_other(std::string_view name, const void* asker) const {
    const auto found = names.find(name);
    return found != names.end() && &found->second->rules != asker;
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
    replace_stopped_helper();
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
    // With nobody to hand records to, a look a second is enough (on a network file system each
    // costs the file's server requests); the first browser to come brings the next look forward.
    const int idle_ms =
        players.empty() ? std::max(settings.poll_ms, kLookAloneMs) : settings.poll_ms;
    arm_look(std::chrono::milliseconds(trouble.empty() ? idle_ms : 1000));
}

void Gateway::Impl::replace_stopped_helper() {
    // Looked at only once the browsers have been told, past the bound, and then once a second:
    // /proc is read only while the file is that late.
    if (trouble != kNotAnswering || Swp_unanswered() < helper_bound.count()) return;
    const auto now = std::chrono::steady_clock::now();
    if (now < next_helper_look) return;
    next_helper_look = now + std::chrono::seconds(1);
    if (!swap_helper_stopped(getpid())) return;
    log_line("the swap file's helper has been stopped for " +
             std::to_string(Swp_unanswered() / 1000) +
             " seconds: a fresh one takes over its records, in their order");
    // As after a failure: the stopped one is killed, the records it had not taken up go to the
    // fresh one.
    Swp_restart();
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

}  // namespace gateway
