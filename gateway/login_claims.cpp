// SPDX-License-Identifier: GPL-2.0-or-later
#include "gateway/login_claims.h"

#include <algorithm>

namespace gateway {

void LoginClaims::written(Claimant who, std::string_view name, int64_t before, int64_t after,
                          int64_t now_ms) {
    Name& n = names_.try_emplace(std::string(name)).first->second;
    prune(n, now_ms);
    n.written.emplace(next_++, Written{who, before, after, now_ms});
}

void LoginClaims::login_read(std::string_view name, int64_t end, int64_t now_ms) {
    const auto found = names_.find(name);
    // Nobody here logs in as it: a login nobody can mistake for a browser's.
    if (found == names_.end() && names_.size() < 4096) {
        names_.try_emplace(std::string(name)).first->second.logins.push_back({now_ms, 0});
        return;
    }
    if (found == names_.end()) return;
    Name& n = found->second;
    prune(n, now_ms);
    uint64_t mine = 0;
    for (auto& [number, w] : n.written) {
        if (w.before < end && end <= w.after) {
            ++w.seen;
            if (mine == 0) mine = number;
        }
    }
    if (n.logins.size() < 256) n.logins.push_back({now_ms, mine});
}

LoginClaims::Answer LoginClaims::answer_read(std::string_view name, int64_t end, int64_t now_ms) {
    Answer out;
    const auto found = names_.find(name);
    if (found == names_.end()) return out;
    Name& n = found->second;
    prune(n, now_ms);
    // A browser's login that the reader has passed without finding it (its append waited for
    // the share): it cannot be told from another login for the name any more.
    for (auto w = n.written.begin(); w != n.written.end();) {
        if (w->second.seen == 0 && w->second.after < end) {
            out.refused.push_back(w->second.who);
            w = n.written.erase(w);
        } else {
            ++w;
        }
    }
    if (n.logins.empty()) {
        if (n.written.empty()) names_.erase(found);
        return out;
    }
    // Logins of more than one writer waiting: the server answers them in order, but one it never
    // read (no server ran) would shift every answer, so none of them is a browser's for sure.
    const uint64_t first = n.logins.front().written;
    const bool mixed = std::any_of(n.logins.begin(), n.logins.end(),
                                   [&](const Login& l) { return l.written != first; });
    n.logins.pop_front();
    auto refuse = [&](uint64_t number) {
        const auto w = n.written.find(number);
        if (w == n.written.end()) return;
        out.refused.push_back(w->second.who);
        n.written.erase(w);
    };
    if (mixed) {
        for (const Login& l : n.logins) refuse(l.written);
        refuse(first);
    } else if (const auto w = n.written.find(first); w != n.written.end()) {
        // Another login for the name inside the browser's append, or the answer inside it.
        if (w->second.seen == 1 && w->second.after <= end) {
            out.to = w->second.who;
            n.written.erase(w);
        } else {
            refuse(first);
        }
    }
    if (n.logins.empty() && n.written.empty()) names_.erase(found);
    return out;
}

void LoginClaims::forget(Claimant who) {
    for (auto n = names_.begin(); n != names_.end();) {
        auto& written = n->second.written;
        for (auto w = written.begin(); w != written.end();) {
            w = w->second.who == who ? written.erase(w) : std::next(w);
        }
        n = written.empty() && n->second.logins.empty() ? names_.erase(n) : std::next(n);
    }
}

void LoginClaims::prune(Name& n, int64_t now_ms) {
    while (!n.logins.empty() && now_ms - n.logins.front().at > kForgetMs) n.logins.pop_front();
    for (auto w = n.written.begin(); w != n.written.end();) {
        w = now_ms - w->second.at > kForgetMs ? n.written.erase(w) : std::next(w);
    }
}

}  // namespace gateway
