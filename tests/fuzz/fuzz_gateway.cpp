// SPDX-License-Identifier: GPL-2.0-or-later
// The gateway's rules fed what a hostile browser and a hostile swap file can say: messages from
// the browser (binary or text, any bytes) and records from the file, in any order, at any pace.
// Whatever comes, a message written is one whole record of plain text of at most 125 bytes, as
// the name the connection holds (or takes, for a login), of a kind the player's program writes,
// to its recipient; a name held is always one the rules allow; and the connection hears nothing
// while it holds no name. The server's answers to logins reach it only as the login claims hand
// them out (gateway/login_claims.h), and it never plays as a name for which another login, not
// its own, waits for its answer; a control frame counts against its rate.
//
// Input: steps separated by zero bytes. A step's first byte: bit 0, a record from the file (its
// bytes then are sender, recipient and body split at the first two 0x03) rather than a message
// from the browser; bit 1, a text message (with bit 0: a control frame instead); bits 2-7, the
// milliseconds before it, in steps of 64.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "gateway/login_claims.h"
#include "gateway/rules.h"
#include "tests/fuzz/input_history.h"

namespace {

struct Others : gateway::NameHolders {
    bool held_by_other(std::string_view name, const void*) const override { return name == "bob"; }
};

[[noreturn]] void broken() { __builtin_trap(); }

bool plain(std::string_view s) {
    for (char c : s) {
        if (static_cast<unsigned char>(c) < 32 || static_cast<unsigned char>(c) > 126) return false;
    }
    return true;
}

void check_written(const gateway::Connection& c, std::string_view message) {
    const auto r = gateway::parse_browser_record(message);
    if (!r || message.size() > 125 || !plain(r->from) || !plain(r->to) || !plain(r->body)) broken();
    if (r->from != c.name() || !gateway::name_allowed(r->from)) broken();
    const std::string& b = r->body;
    const bool ok = (b == "o" && r->to == "SERVER") || (b == "e" && r->to == "SERVER") ||
                    (b == "fi" && r->to == "SERVER") ||
                    (b.rfind("fj", 0) == 0 && b.size() <= 50 && r->to == "SERVER") ||
                    (b[0] == 's' && b.size() <= 49 && r->to == "ALL");
    if (!ok) broken();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_history::add(data, size);
    gateway::Connection c;
    gateway::LoginClaims claims;
    const Others others;
    int64_t now = 0;
    int64_t place = 0;      // the file's end
    int natives = 0;        // logins of others for the browser's name not answered yet
    bool own_read = false;  // the browser's login read back from the file
    const std::string_view all(reinterpret_cast<const char*>(data), size);
    for (size_t at = 0; at < all.size();) {
        size_t end = all.find('\0', at);
        if (end == std::string_view::npos) end = all.size();
        const std::string_view step = all.substr(at, end - at);
        at = end + 1;
        if (step.empty()) continue;
        const auto flags = static_cast<uint8_t>(step[0]);
        now += (flags >> 2) * 64;
        const std::string_view bytes = step.substr(1);
        if ((flags & 3) == 3) {
            c.frame_allowed(now);
        } else if (flags & 1) {
            const size_t a = bytes.find('\x03');
            const size_t b = a == std::string_view::npos ? a : bytes.find('\x03', a + 1);
            const std::string_view from = bytes.substr(0, a);
            const std::string_view to =
                a == std::string_view::npos ? std::string_view() : bytes.substr(a + 1, b - a - 1);
            const std::string_view body =
                b == std::string_view::npos ? std::string_view() : bytes.substr(b + 1);
            place += static_cast<int64_t>(from.size() + to.size() + body.size() + 5);
            const gateway::LoginState before = c.phase();
            if (to == "SERVER" && body == "o") {
                for (const void* r : claims.login_read(from, place, now)) {
                    if (r == &c && c.phase() == gateway::LoginState::kPending) c.leave();
                }
                if (c.phase() == gateway::LoginState::kPending && from == c.name()) ++natives;
                continue;
            }
            const bool answer = from == "SERVER" && !body.empty() &&
                                (body[0] == 'q' || body[0] == 'p' || body[0] == 'y');
            if (answer) {
                const auto answered = claims.answer_read(to, place, now);
                if (to == c.name() && natives > 0) --natives;
                for (const void* r : answered.refused) {
                    if (r == &c && c.phase() == gateway::LoginState::kPending) c.leave();
                }
                if (answered.to != &c || c.phase() != gateway::LoginState::kPending) continue;
                if (!own_read || natives > 0) broken();  // another's answer, or a mixed queue
            }
            if (c.hears(from, to, body) && before == gateway::LoginState::kNone) broken();
            c.dropped();
        } else {
            const gateway::Judgement j = c.judge(bytes, (flags & 2) == 0, now, others);
            if (j.verdict == gateway::Verdict::kWrite) {
                check_written(c, bytes);
                if (c.phase() == gateway::LoginState::kPending) {
                    // Written, its place told by the swap layer, and read back at once, as the
                    // gateway finds it.
                    claims.forget(&c);
                    claims.queued(&c, c.name(), now);
                    place += static_cast<int64_t>(bytes.size());
                    claims.placed(&c, c.name(), place);
                    natives = 0;
                    own_read = true;
                    for (const void* r : claims.login_read(c.name(), place, now)) {
                        if (r == &c) c.leave();
                    }
                }
            }
        }
        if (c.phase() != gateway::LoginState::kNone && !gateway::name_allowed(c.name())) broken();
        if (c.phase() != gateway::LoginState::kNone && c.name() == "bob") broken();
        c.expire(now);
    }
    return 0;
}
