// SPDX-License-Identifier: GPL-2.0-or-later
// The text messages the gateway and its own page exchange beside the records (a record is always
// a binary message; a text message from the gateway without this prefix is the swap file's
// failure, as before). The page says "kalvor:hello" once its socket is open, and "kalvor:resume
// TOKEN NAME" before a login as a name it holds a token for; the gateway answers "kalvor:resume
// ok" or "kalvor:resume unknown", gives "kalvor:token TOKEN NAME" once the server accepted a
// login, and "kalvor:resumed NAME" behind its own acceptance of a resumed login; "kalvor:ping"
// is answered "kalvor:pong". A socket refused for a bound hears "kalvor:refused WHY" (without a
// hello: it is closed at once).
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace gateway::page_words {

inline constexpr std::string_view kPrefix = "kalvor:";
inline constexpr std::string_view kHello = "kalvor:hello";
inline constexpr std::string_view kResumeOk = "kalvor:resume ok";
inline constexpr std::string_view kResumeUnknown = "kalvor:resume unknown";
// A page woken from sleep asks whether its socket still reaches the gateway.
inline constexpr std::string_view kPing = "kalvor:ping";
inline constexpr std::string_view kPong = "kalvor:pong";

inline bool is_page_word(std::string_view message) { return message.rfind(kPrefix, 0) == 0; }

struct Resume {
    std::string token, name;
};
// "kalvor:resume TOKEN NAME": the token and the name (the rest of the line, spaces and all).
inline std::optional<Resume> read_resume(std::string_view message) {
    constexpr std::string_view head = "kalvor:resume ";
    if (message.rfind(head, 0) != 0) return std::nullopt;
    message.remove_prefix(head.size());
    const size_t space = message.find(' ');
    if (space == std::string_view::npos || space == 0 || space + 1 == message.size()) {
        return std::nullopt;
    }
    return Resume{std::string(message.substr(0, space)), std::string(message.substr(space + 1))};
}

inline std::string token(std::string_view token, std::string_view name) {
    return "kalvor:token " + std::string(token) + " " + std::string(name);
}
inline std::string resumed(std::string_view name) { return "kalvor:resumed " + std::string(name); }
// To any socket refused for a bound, before it is closed: why, in the player's words.
inline std::string refused(std::string_view why) { return "kalvor:refused " + std::string(why); }

}  // namespace gateway::page_words
