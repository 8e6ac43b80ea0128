// SPDX-License-Identifier: GPL-2.0-or-later
// Which of the server's answers to a login belongs to which browser. The server answers the
// logins it reads one by one, in the order of the file, and anybody may log in as a name at the
// same moment (a native player, another gateway), so a browser's answer is the first answer for
// its name after its own login in the file, and only where that login can be told from every
// other login for the name. Where it cannot (two logins for the name in the moment of the
// browser's append, a login the server had not answered before it), the browser's claim ends
// unanswered: a native player and a browser never both play as one name.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace gateway {

class LoginClaims {
public:
    using Claimant = const void*;

    // A login the server never answered (no server ran) stops counting after this long.
    static constexpr int64_t kForgetMs = 60000;

    // `who` appended a login for `name`: the file ended at `before` just before the append and
    // at `after` just after it.
    void written(Claimant who, std::string_view name, int64_t before, int64_t after,
                 int64_t now_ms);
    // A login for `name` read from the file, its record ending at `end`.
    void login_read(std::string_view name, int64_t end, int64_t now_ms);

    struct Answer {
        Claimant to = nullptr;          // whose answer it is: nobody's, a native player's
        std::vector<Claimant> refused;  // claims that end now: their login cannot be told apart
    };
    // The server's answer ("q", "p" or "y") to a login for `name`, its record ending at `end`.
    Answer answer_read(std::string_view name, int64_t end, int64_t now_ms);

    // A connection gone, or logging in again: its logins are nobody's.
    void forget(Claimant who);

    size_t size() const { return names_.size(); }

private:
    struct Written {
        Claimant who;
        int64_t before, after, at;
        int seen = 0;  // logins for the name read inside (before, after]
    };
    struct Login {
        int64_t at;
        uint64_t written;  // its Written's number; 0: not a browser's of this gateway
    };
    struct Name {
        std::map<uint64_t, Written> written;
        std::deque<Login> logins;  // read, not answered yet, in the file's order
    };
    void prune(Name& n, int64_t now_ms);
    std::map<std::string, Name, std::less<>> names_;
    uint64_t next_ = 1;
};

}  // namespace gateway
