// SPDX-License-Identifier: GPL-2.0-or-later
#include "gateway/rules.h"

#include <algorithm>

#include "swap/messages.h"
#include "swap/record.h"
#include "swap/reserved_name.h"

namespace gateway {
namespace {

// The cast matters where char is signed: bytes from 128 up would be negative. An empty string
// passes, so callers that need text test for it themselves.
bool plain_text(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b >= 32 && b <= 126;
    });
}

Judgement refuse(const char* why) { return {Verdict::kRefuse, why}; }

}  // namespace

std::optional<Record> parse_browser_record(std::string_view m) {
    std::string_view from, to, body;
    // The three fields are views into m; the Record copies them, so it may outlive the message.
    if (!swap_record::split_one(m, from, to, body)) return std::nullopt;
    Record r{std::string(from), std::string(to), std::string(body)};
    // Framing or control bytes inside a field, a second record: none of it is plain text.
    if (!plain_text(r.from) || !plain_text(r.to) || !plain_text(r.body)) return std::nullopt;
    return r;
}

// Used for logins and for names read back from the token store, so a change here also decides
// which stored tokens survive a restart.
bool name_allowed(std::string_view name) {
    return !name.empty() && name.size() <= swap_record::kNameWidth && plain_text(name) &&
           name.find(',') == std::string_view::npos && !messages::looks_reserved(name);
}

// Keeps one time instead of a count: the allowance is the time since empty_at_ divided by every_.
// With capacity 8 and 1000 ms, a first call at 20000 sets empty_at_ to 12000; eight takes move it
// to 20000, the ninth is refused, and the next passes at 21000.
bool Bucket::take(int64_t now_ms) {
    const int64_t full = now_ms - capacity_ * every_;
    // However long the pause, no more than capacity_ takes are saved up.
    if (!started_ || empty_at_ < full) empty_at_ = full;
    started_ = true;
    if (now_ms - empty_at_ < every_) return false;
    empty_at_ += every_;
    return true;
}

Judgement Connection::judge(std::string_view message, bool binary, int64_t now_ms,
                            const NameHolders& holders) {
    // Charged before anything is parsed, so malformed messages count towards the flood as well.
    if (!messages_.take(now_ms)) return {Verdict::kClose, "floods"};
    if (!binary) return refuse("a text message");
    const std::optional<Record> r = parse_browser_record(message);
    if (!r) return refuse("not one whole record of plain text");
    if (r->body.empty()) return refuse("an empty body");
    const char kind = r->body[0];
    const std::string_view fields = std::string_view(r->body).substr(1);

    if (kind == messages::kLogin) {
        if (r->to != messages::kServer || !fields.empty()) return refuse("not a login");
        leave();  // a new login frees the name held, whatever becomes of it
        if (!plain_text(r->from) || r->from.empty() || r->from.size() > swap_record::kNameWidth ||
            r->from.find(',') != std::string::npos) {
            return refuse("a name the rules refuse");
        }
        // Charged after the checks of form, so a malformed name costs no login, while a reserved
        // or taken one does.
        if (!logins_.take(now_ms)) return refuse("logins too often");
        // A reserved name, or one another browser holds: refused as the server refuses a name
        // in use, so that the player is told at once.
        if (!name_allowed(r->from)) return {Verdict::kNameTaken, "a reserved name"};
        // this is passed so that the connection's own hold is not counted as another's.
        if (holders.held_by_other(r->from, this)) return {Verdict::kNameTaken, "name taken"};
        // Pending until hears() sees the server's answer or expire() gives up; until then the
        // other kinds are refused below.
        phase_ = LoginState::kPending;
        name_ = r->from;
        login_at_ = now_ms;
        return {Verdict::kWrite, ""};
    }

    if (phase_ != LoginState::kPlaying) return refuse("not logged in");
    if (r->from != name_) return refuse("another sender");
    switch (kind) {
        case messages::kRollCall:
            if (r->to != messages::kServer || !fields.empty())
                return refuse("not a roll-call answer");
            // As with answers and chat, the allowance is charged only once the record's form is
            // right.
            if (!roll_calls_.take(now_ms)) return refuse("roll-call answers too often");
            return {Verdict::kWrite, ""};
        case messages::kAnswer: {
            // A claim is its one mark and nothing more; an expression is its mark and up to
            // kLongestInput characters, hence the 1 added to the limit.
            const bool claim = fields.size() == 1 && fields[0] == messages::kNoAnswerClaim;
            const bool expression = !fields.empty() && fields[0] == messages::kExpression &&
                                    fields.size() <= 1 + kLongestInput;
            if (r->to != messages::kServer || !(claim || expression))
                return refuse("not an answer");
            if (!answers_.take(now_ms)) return refuse("answers too often");
            return {Verdict::kWrite, ""};
        }
        case messages::kChat:
            // Chat has no mark before its text, so the limit is kLongestInput itself.
            if (r->to != messages::kAll || fields.size() > kLongestInput) {
                return refuse("not a chat line");
            }
            if (!chat_.take(now_ms)) return refuse("chat too often");
            return {Verdict::kWrite, ""};
        default:
            return refuse("a kind the player's program does not send");
    }
}

// Tells whether this browser gets the record, and moves the login state on the way, so each record
// should be put to it once and in order.
bool Connection::hears(std::string_view from, std::string_view to, std::string_view body) {
    if (phase_ == LoginState::kNone || body.empty()) return false;
    const bool from_server = from == messages::kServer;
    if (phase_ == LoginState::kPending) {
        // While the login is pending, records to all and other players' records are held back;
        // only the server's answer to this name counts.
        if (to != name_ || !from_server) return false;
        switch (body[0]) {
            case messages::kLoginAccepted:
                phase_ = LoginState::kPlaying;
                // A hold left from an earlier login must not count against the new one.
                hold_ = ServerHold{};
                return true;
            case messages::kNameTaken:
            case messages::kServerFull:
                // The name is freed, but the refusal still goes to the browser, which has to learn
                // of it.
                leave();
                return true;
            default:
                return false;
        }
    }
    if (to == messages::kAll) {
        // The server starts a deal by dropping every player it has not seen in the last one.
        if (from_server && !hold_.read(true, body)) {
            // Here the record itself is withheld and dropped_ notes why, unlike a drop addressed
            // to the name below, which is passed on.
            leave();
            dropped_ = true;
            return false;
        }
        return true;
    }
    if (to != name_) return false;
    if (from_server && !hold_.read(false, body)) leave();  // "r", after it is passed
    return true;
}

// Frees a name whose login the server left unanswered for kLoginHoldMs, counted from the login's
// verdict in judge(); true tells the caller that it happened.
bool Connection::expire(int64_t now_ms) {
    if (phase_ != LoginState::kPending || now_ms - login_at_ < kLoginHoldMs) return false;
    leave();
    return true;
}

}  // namespace gateway
