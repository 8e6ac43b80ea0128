// SPDX-License-Identifier: GPL-2.0-or-later
// What a browser may do through the gateway. Every browser is taken for hostile: a connection
// holds at most one name, taken only by a login that the name rules let through and that no
// other connection holds; it writes as that name only what the player's program writes, no more
// often than the program can; and it hears only what the player's program would read.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "gateway/server_hold.h"
#include "kalvor/input_length.h"
#include "platform/pc/ticks.h"
#include "swap/record.h"

namespace gateway {

// One record as its bytes say: 0x01 0x02 sender 0x03 recipient 0x04 body 0x05.
struct Record {
    std::string from, to, body;
};

// The one record of a browser's message, exactly: the framing bytes in their places, nothing
// before or behind it, at most 125 bytes, every byte of every field a character 32..126.
std::optional<Record> parse_browser_record(std::string_view message);

// The record as the file holds it.
using swap_record::frame;

// A player's name: 1..10 characters 32..126, no comma, nothing that looks like "SERVER", "ALL"
// or "$$$$$$$" (in any case, with spaces anywhere: swap/reserved_name.h).
bool name_allowed(std::string_view name);

// Tokens that come back with time: a burst of `capacity`, one more every `every_ms`.
class Bucket {
public:
    Bucket(int capacity, int64_t every_ms) : capacity_(capacity), every_(every_ms) {}
    bool take(int64_t now_ms);  // false when none is left

private:
    int capacity_;
    int64_t every_;
    bool started_ = false;
    int64_t empty_at_ = 0;  // the moment at which the bucket would have held no token
};

// The longest bodies the player's program makes: an answer or a chat line of its input line's
// length behind its letters.
inline constexpr size_t kLongestInput = kalvor_client::kInputLength;

// A chat line after the player's program's block: its ticks in milliseconds, less a quarter
// second for a network that brings two lines closer.
inline constexpr int64_t kChatEveryMs =
    ticks::kTalkBlock * 1000 * ticks::kTimerCyclesPerTick / ticks::kTimerCyclesPerSecond - 250;

// Where a browser's connection stands in the login (the player's own phase of a deal is
// kalvor_client::Phase, another thing).
enum class LoginState : uint8_t {
    kNone,     // no name: hears nothing
    kPending,  // a login went out: hears only the server's answer to it
    kPlaying,  // logged in: hears records to its name and to everybody
};

// What to do with a browser's message.
enum class Verdict : uint8_t {
    kWrite,      // append the record to the swap file
    kRefuse,     // write nothing (the reason says why)
    kNameTaken,  // write nothing; tell the browser, as the server would, that the name is used
    kClose,      // write nothing and close the socket: it floods
};

struct Judgement {
    Verdict verdict;
    const char* reason;  // for the gateway's log line; "" when written
};

// Whether another connection holds a name, for the login.
class NameHolders {
public:
    virtual ~NameHolders() = default;
    virtual bool held_by_other(std::string_view name, const void* asker) const = 0;
};

// One connection's standing and its budgets.
class Connection {
public:
    // A browser's message (binary: one record; text: refused), at now_ms. A login that is
    // written takes its name: call took() with the new name then.
    Judgement judge(std::string_view message, bool binary, int64_t now_ms,
                    const NameHolders& holders);

    // A record read from the swap file: whether this connection's browser hears it. The record
    // as a reader sees it (the fields' first 10, 10 and 100 bytes, the names up to a zero byte).
    // The server's answers move the phase on: "q" to playing, "p" and "y" to none, "r" (after
    // it is passed) to none. A deal that starts when the server has dropped the player
    // (server_hold.h) is not heard, and ends the name's hold: dropped() tells it once.
    bool hears(std::string_view from, std::string_view to, std::string_view body);
    bool dropped() {
        const bool was = dropped_;
        dropped_ = false;
        return was;
    }
    // A control frame (ping, pong) or a fragment of a message: counts as a message does; false
    // when the socket floods.
    bool frame_allowed(int64_t now_ms) { return messages_.take(now_ms); }

    // A login waits this long for the server's answer, then its name is free again.
    static constexpr int64_t kLoginHoldMs = 10000;
    // Frees a pending login's name once it has waited its time; true when it did.
    bool expire(int64_t now_ms);

    LoginState phase() const { return phase_; }
    const std::string& name() const { return name_; }
    void leave() {
        phase_ = LoginState::kNone;
        name_.clear();
    }
    // Back in as a name the server still holds, by the browser's resume token: the name's hold
    // as the token's (resume_tokens.h) has followed it.
    void resumed(std::string name, ServerHold hold) {
        phase_ = LoginState::kPlaying;
        name_ = std::move(name);
        hold_ = hold;
    }

private:
    LoginState phase_ = LoginState::kNone;
    std::string name_;
    int64_t login_at_ = 0;
    ServerHold hold_;  // the server's hold on the name, while playing
    bool dropped_ = false;
    // Everything a browser sends, written or not: beyond it the socket is closed.
    Bucket messages_{20, 250};
    // Each kind no more often than the player's program sends it: a login after each refusal
    // (at least a second's wait), one roll-call answer and one answer a deal, a chat line after
    // its block (kChatEveryMs).
    Bucket logins_{2, 1000};
    Bucket roll_calls_{2, 2000};
    Bucket answers_{2, 2000};
    Bucket chat_{1, kChatEveryMs};
};

}  // namespace gateway
