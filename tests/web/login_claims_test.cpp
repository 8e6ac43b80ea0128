// SPDX-License-Identifier: GPL-2.0-or-later
// Which login the server's answer belongs to, as the file shows logins and answers in its order.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "gateway/login_claims.h"
#include "gateway/rules.h"

namespace {

using gateway::LoginClaims;

const int kBrowser = 0;
const LoginClaims::Claimant browser = &kBrowser;

// Steps as the gateway meets them: 'Q' the browser's login queued, 'W' the swap layer telling it
// written (its record ending at `at`), 'L' a login read ending at `at`, 'A' an answer read ending
// at `at`.
struct Step {
    char what;
    int64_t at = 0;
};

struct Case {
    const char* what;
    std::vector<Step> steps;
    bool browsers;  // the last answer is the browser's
    bool refused;   // the browser's claim ends on the way
};

TEST(LoginClaims, TheAnswerIsTheOneThatFollowsTheLogin) {
    const Case cases[] = {
        {"alone", {{'Q'}, {'W', 120}, {'L', 120}, {'A', 140}}, true, false},
        {"a native login before, not answered yet",
         {{'L', 100}, {'Q'}, {'W', 120}, {'L', 120}, {'A', 140}},
         false,
         true},
        {"a native login before, answered before the browser's was written",
         {{'L', 100}, {'A', 110}, {'Q'}, {'W', 130}, {'L', 130}, {'A', 150}},
         true,
         false},
        {"a native login's answer while the browser's is still queued",
         {{'L', 100}, {'Q'}, {'A', 110}, {'W', 130}, {'L', 130}, {'A', 150}},
         true,
         false},
        {"a native login after the browser's was queued, before it in the file",
         {{'Q'}, {'L', 120}, {'W', 140}, {'L', 140}, {'A', 160}},
         false,
         true},
        {"a native login after the browser's, before its answer",
         {{'Q'}, {'W', 120}, {'L', 120}, {'L', 130}, {'A', 140}},
         false,
         true},
        {"an answer for the name before the browser's login is read",
         {{'Q'}, {'W', 120}, {'A', 90}},
         false,
         false},
        {"an answer before the browser's login is known written, then its own",
         {{'Q'}, {'A', 100}, {'W', 160}, {'L', 160}, {'A', 180}},
         true,
         false},
        {"the browser's login passed unread (the file was cut)",
         {{'Q'}, {'W', 120}, {'A', 220}},
         false,
         true},
    };
    for (const Case& c : cases) {
        LoginClaims claims;
        LoginClaims::Answer last;
        bool refused = false;
        auto note = [&](const std::vector<LoginClaims::Claimant>& r) {
            refused = refused || std::find(r.begin(), r.end(), browser) != r.end();
        };
        for (const Step& s : c.steps) {
            if (s.what == 'Q') claims.queued(browser, "alice", 0);
            if (s.what == 'W') claims.placed(browser, "alice", s.at);
            if (s.what == 'L') note(claims.login_read("alice", s.at, 0));
            if (s.what == 'A') {
                last = claims.answer_read("alice", s.at, 0);
                note(last.refused);
            }
        }
        EXPECT_EQ(last.to == browser, c.browsers) << c.what;
        EXPECT_EQ(refused, c.refused) << c.what;
    }
}

TEST(LoginClaims, AnUnansweredLoginIsForgottenAndSoIsAConnectionGone) {
    LoginClaims claims;
    claims.login_read("alice", 50, 0);  // no server read it
    claims.queued(browser, "alice", LoginClaims::kForgetMs + 1);
    claims.placed(browser, "alice", 120);
    claims.login_read("alice", 120, LoginClaims::kForgetMs + 1);
    EXPECT_EQ(claims.answer_read("alice", 140, LoginClaims::kForgetMs + 2).to, browser);
    claims.queued(browser, "bob", 0);
    claims.placed(browser, "bob", 220);
    claims.forget(browser);
    claims.login_read("bob", 220, 0);
    EXPECT_EQ(claims.answer_read("bob", 240, 0).to, nullptr);
    EXPECT_EQ(claims.size(), 0u);
}

struct NoHolders : gateway::NameHolders {
    bool held_by_other(std::string_view, const void*) const override { return false; }
};

std::string rec(const std::string& from, const std::string& to, const std::string& body) {
    return gateway::frame(from, to, body);
}

TEST(StaleSocket, ADealWithoutTheServerHavingSeenThePlayerEndsItsName) {
    gateway::Connection c;
    NoHolders none;
    ASSERT_EQ(c.judge(rec("alice", "SERVER", "o"), true, 0, none).verdict,
              gateway::Verdict::kWrite);
    EXPECT_TRUE(c.hears("SERVER", "alice", "q060"));
    EXPECT_TRUE(c.hears("SERVER", "ALL", "g1"));  // seen at its login
    EXPECT_TRUE(c.hears("SERVER", "alice", "h0100"));
    EXPECT_TRUE(c.hears("SERVER", "ALL", "g2"));  // seen at its roll call
    EXPECT_FALSE(c.dropped());
    EXPECT_FALSE(c.hears("SERVER", "ALL", "g3"));  // not seen: the server has dropped it
    EXPECT_TRUE(c.dropped());
    EXPECT_FALSE(c.dropped());
    EXPECT_EQ(c.phase(), gateway::LoginState::kNone);
    EXPECT_FALSE(c.hears("bob", "ALL", "shi"));
}

}  // namespace
