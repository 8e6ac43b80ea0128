// SPDX-License-Identifier: GPL-2.0-or-later
// Which of the server's answers to a login belongs to which browser. The server answers the
// logins it reads one by one, in the order of the file, and anybody may log in as a name at the
// same moment (a native player, another gateway), so a browser's answer is the first answer for
// its name after its own login in the file, and only where no other login for the name waits
// for an answer with it. The swap layer tells where the gateway's own login landed (the file's
// end just after its write); until it does, no answer for the name is the browser's. Where the
// answer cannot be told for sure (another login for the name read while the browser's claim
// waits, or one the server had not answered before it), the browser's claim ends unanswered: a
// native player and a browser never both play as one name.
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

    // `who` queued a login for `name`; where it lands in the file is not known yet.
    void queued(Claimant who, std::string_view name, int64_t now_ms);
    // `who`'s login for `name` is written: its record ends at `end`.
    void placed(Claimant who, std::string_view name, int64_t end);

    // A login for `name` read from the file, its record ending at `end`. Returns the claims
    // that end now: another's login for the name came while they wait.
    std::vector<Claimant> login_read(std::string_view name, int64_t end, int64_t now_ms);

    struct Answer {
        Claimant to = nullptr;          // whose answer it is: nobody's, a native player's
        std::vector<Claimant> refused;  // claims that end now: their answer cannot be told
    };
    // The server's answer ("q", "p" or "y") to a login for `name`, its record ending at `end`.
    Answer answer_read(std::string_view name, int64_t end, int64_t now_ms);

    // A connection gone, or logging in again: its logins are nobody's.
    void forget(Claimant who);

    size_t size() const { return names_.size(); }

private:
    static constexpr size_t kMostNames = 4096;
    static constexpr size_t kMostLogins = 256;
    struct Claim {
        Claimant who;
        int64_t at;
        int64_t end = -1;  // where its login ends in the file; -1 while not known
        bool read = false;
    };
    struct Login {
        int64_t at;
        uint64_t claim;  // its Claim's number; 0: not a browser's of this gateway
    };
    struct Name {
        std::map<uint64_t, Claim> claims;
        std::deque<Login> logins;  // read, not answered yet, in the file's order
        bool unsure = false;       // more logins waited than are kept: no answer is sure
    };
    void prune(Name& n, int64_t now_ms);
    std::map<std::string, Name, std::less<>> names_;
    uint64_t next_ = 1;
};

}  // namespace gateway
