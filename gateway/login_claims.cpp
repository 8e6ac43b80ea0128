// SPDX-License-Identifier: GPL-2.0-or-later
#include "gateway/login_claims.h"

#include <algorithm>

namespace gateway {

void LoginClaims::queued(Claimant who, std::string_view name, int64_t now_ms) {
    Name& n = names_.try_emplace(std::string(name)).first->second;
    prune(n, now_ms);
    n.claims.emplace(next_++, Claim{who, now_ms});
}

void LoginClaims::placed(Claimant who, std::string_view name, int64_t end) {
    const auto found = names_.find(name);
    if (found == names_.end()) return;
    for (auto& [number, c] : found->second.claims) {
        if (c.who == who && c.end < 0) c.end = end;
    }
}

std::vector<LoginClaims::Claimant> LoginClaims::login_read(std::string_view name, int64_t end,
                                                           int64_t now_ms) {
    std::vector<Claimant> refused;
    const auto found = names_.find(name);
    // Nobody here logs in as it: a login nobody can mistake for a browser's.
    if (found == names_.end()) {
        if (names_.size() < kMostNames) {
            names_.try_emplace(std::string(name)).first->second.logins.push_back({now_ms, 0});
        }
        return refused;
    }
    Name& n = found->second;
    prune(n, now_ms);
    uint64_t mine = 0;
    for (auto& [number, c] : n.claims) {
        if (c.end == end && !c.read) {
            c.read = true;
            mine = number;
            break;
        }
    }
    if (mine == 0) {
        // Another's login while claims wait: before theirs in the file, or between theirs and
        // its answer. Which answer is whose can no longer be told.
        for (const auto& [number, c] : n.claims) refused.push_back(c.who);
        n.claims.clear();
    }
    if (n.logins.size() < kMostLogins) {
        n.logins.push_back({now_ms, mine});
    } else {
        n.unsure = true;
    }
    return refused;
}

LoginClaims::Answer LoginClaims::answer_read(std::string_view name, int64_t end, int64_t now_ms) {
    Answer out;
    const auto found = names_.find(name);
    if (found == names_.end()) return out;
    Name& n = found->second;
    prune(n, now_ms);
    // A browser's login written before this answer that the reader passed without finding it
    // (the file was cut or replaced): it cannot be told from another login any more.
    for (auto c = n.claims.begin(); c != n.claims.end();) {
        if (!c->second.read && c->second.end >= 0 && c->second.end < end) {
            out.refused.push_back(c->second.who);
            c = n.claims.erase(c);
        } else {
            ++c;
        }
    }
    auto refuse = [&](uint64_t number) {
        const auto c = n.claims.find(number);
        if (c == n.claims.end()) return;
        out.refused.push_back(c->second.who);
        n.claims.erase(c);
    };
    if (!n.logins.empty()) {
        // Logins of more than one writer waiting: the server answers them in order, but one it
        // never read (no server ran) would shift every answer, so none of them is a browser's
        // for sure.
        const uint64_t first = n.logins.front().claim;
        const bool mixed =
            n.unsure || std::any_of(n.logins.begin(), n.logins.end(),
                                    [&](const Login& l) { return l.claim != first; });
        n.logins.pop_front();
        if (mixed) {
            for (const Login& l : n.logins) refuse(l.claim);
            refuse(first);
        } else if (const auto c = n.claims.find(first); c != n.claims.end()) {
            out.to = c->second.who;
            n.claims.erase(c);
        }
        if (n.logins.empty()) n.unsure = false;
    }
    if (n.logins.empty() && n.claims.empty()) names_.erase(found);
    return out;
}

void LoginClaims::forget(Claimant who) {
    for (auto n = names_.begin(); n != names_.end();) {
        auto& claims = n->second.claims;
        std::erase_if(claims, [who](const auto& c) { return c.second.who == who; });
        n = claims.empty() && n->second.logins.empty() ? names_.erase(n) : std::next(n);
    }
}

void LoginClaims::prune(Name& n, int64_t now_ms) {
    while (!n.logins.empty() && now_ms - n.logins.front().at > kForgetMs) n.logins.pop_front();
    if (n.logins.empty()) n.unsure = false;
    std::erase_if(n.claims, [now_ms](const auto& c) { return now_ms - c.second.at > kForgetMs; });
}

}  // namespace gateway
