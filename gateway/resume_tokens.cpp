// SPDX-License-Identifier: GPL-2.0-or-later
#include "gateway/resume_tokens.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <vector>

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include "gateway/rules.h"
#include "swap/messages.h"

namespace gateway {
namespace {

constexpr size_t kTokenBytes = 16;  // 128 bits
// With kMostTokens at 512 this leaves 128 bytes a line: 32 for the token, two for the space and
// the newline, and up to 94 for the name.
constexpr size_t kLargestStore = 64 << 10;

// Lower case only, since random_token() writes no other digits; an upper-case copy of a live token
// does not pass.
bool hex_token(std::string_view t) {
    if (t.size() != 2 * kTokenBytes) return false;
    for (const char c : t) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// Compares without stopping at the first difference, so that the time says nothing of a token.
bool same_token(std::string_view a, std::string_view b) {
    // valid() checks the offered token with hex_token() first and the stored ones have the same 32
    // digits, so this early exit is not taken there.
    if (a.size() != b.size()) return false;
    unsigned char d = 0;
    // Each differing byte leaves a bit set in d that later equal bytes cannot clear.
    for (size_t i = 0; i < a.size(); ++i) d |= static_cast<unsigned char>(a[i] ^ b[i]);
    return d == 0;
}

}  // namespace

std::string random_token() {
    unsigned char bytes[kTokenBytes];
    size_t got = 0;
    // getrandom may give fewer bytes than asked or be interrupted by a signal, so each try goes on
    // from got. Another error ends the loop at once, and eight tries bound it.
    for (int tries = 0; got < sizeof bytes && tries < 8; ++tries) {
        const ssize_t n = getrandom(bytes + got, sizeof bytes - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
        if (n < 0 && errno != EINTR) break;
    }
    // A partly filled buffer is never turned into a token; the empty string is what issue() and
    // rotate() test for.
    if (got < sizeof bytes) return "";
    static const char kHex[] = "0123456789abcdef";
    std::string t;
    for (const unsigned char b : bytes) {
        // High half first: the byte 0xa7 becomes "a7".
        t += kHex[b >> 4];
        t += kHex[b & 15];
    }
    return t;
}

std::string token_store_path(uint16_t port) {
    std::string base;
    // A relative path is passed over and HOME is tried instead. The results of the mkdir calls are
    // not looked at, because the directories usually exist already; the lstat below decides.
    if (const char* state = std::getenv("XDG_STATE_HOME"); state != nullptr && state[0] == '/') {
        base = state;
        mkdir(base.c_str(), 0700);
    } else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/') {
        base = std::string(home) + "/.local/state";
        // mkdir makes one level at a time, so the parent has to come first.
        mkdir((std::string(home) + "/.local").c_str(), 0700);
        mkdir(base.c_str(), 0700);
    } else {
        return "";
    }
    const std::string dir = base + "/kalvor";
    mkdir(dir.c_str(), 0700);
    // mkdir leaves the mode of an existing directory as it is, hence the look at the mode: 0750 &
    // 077 is 050, and the path is refused. lstat judges a symbolic link itself, which is then no
    // directory.
    struct stat st;
    // Only a directory of the gateway's own user, which no one else may enter.
    if (lstat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != geteuid() ||
        (st.st_mode & 077) != 0) {
        return "";
    }
    return dir + "/web-tokens-" + std::to_string(port);
}

ResumeTokens::ResumeTokens(std::string store) : store_(std::move(store)) {
    if (!store_.empty()) load();
}

std::string ResumeTokens::issue(const std::string& name) {
    // The server took the login as a newcomer's: a token the name had is another seat's.
    held_.erase(name);
    // Counted after the erase above, so a name that already had a token finds its own place again
    // when all 512 were taken.
    if (held_.size() >= kMostTokens) return "";
    std::string token = random_token();
    if (token.empty()) return "";
    held_[name] = {token, ServerHold{}};
    save();
    return token;
}

// Unlike issue(), this keeps the name's ServerHold, since the server's hold goes on unchanged.
// Without random bytes the name is dropped, so that the old token does not stay valid.
std::string ResumeTokens::rotate(const std::string& name) {
    const auto found = held_.find(name);
    if (found == held_.end()) return "";
    std::string token = random_token();
    if (token.empty()) {
        held_.erase(found);
    } else {
        found->second.token = token;
    }
    save();
    return token;
}

bool ResumeTokens::valid(std::string_view name, std::string_view token) const {
    const auto found = held_.find(name);
    return found != held_.end() && hex_token(token) && same_token(found->second.token, token);
}

void ResumeTokens::forget(std::string_view name) {
    const auto found = held_.find(name);
    if (found == held_.end()) return;
    held_.erase(found);
    save();
}

ServerHold ResumeTokens::hold(std::string_view name) const {
    const auto found = held_.find(name);
    return found != held_.end() ? found->second.hold : ServerHold{};
}

void ResumeTokens::read(std::string_view from, std::string_view to, std::string_view body,
                        int64_t now_ms) {
    // The test for an empty body also guards body[0] and substr(1) below.
    if (from != messages::kServer || body.empty()) return;
    const bool to_all = to == messages::kAll;
    if (to_all) {
        bool dropped = false;
        // A record to all counts for each held name. erase() gives the next iterator, and the
        // store is written once after the loop, not once per dropped name.
        for (auto it = held_.begin(); it != held_.end();) {
            if (!it->second.hold.read(true, body)) {
                it = held_.erase(it);
                dropped = true;
            } else {
                ++it;
            }
        }
        if (dropped) save();
    } else if (const auto found = held_.find(to);
               found != held_.end() && !found->second.hold.read(false, body)) {
        forget(to);
    }
    // The readers in messages take a zero-terminated string, which a string_view does not promise.
    const std::string text(body.substr(1));
    switch (body[0]) {
        case messages::kDeal:
            if (!to_all) return;
            {
                // The deal's seconds are the seconds left and the 3 of the pause after it.
                const int32_t s = messages::read_deal(text.c_str()).seconds - 3;
                // Seconds of 63 read at now_ms 1000 give 60, so the deal ends at 61000. Widened to
                // 64 bits before the multiplication.
                deal_end_ms_ = now_ms + int64_t{s} * 1000;
            }
            return;
        case messages::kLoginAccepted:
            // These seconds are used as they come, without the 3 taken off a deal's.
            deal_end_ms_ = now_ms + int64_t{messages::read_login_accepted(text.c_str())} * 1000;
            return;
        case messages::kPossibleAnswer:
            if (to_all) deal_end_ms_ = now_ms;  // the deal is over
            return;
        default:
            return;
    }
}

int32_t ResumeTokens::seconds_left(int64_t now_ms) const {
    if (!deal_end_ms_ || *deal_end_ms_ <= now_ms) return 0;
    // Rounded down: 1999 ms left give 1. The return above keeps the result from being negative.
    return static_cast<int32_t>((*deal_end_ms_ - now_ms) / 1000);
}

// Writes a whole new file beside the store and renames it over the old one, so that a reader finds
// either the old list or the new, not half of one. A failure is silent: the tokens still live in
// memory.
void ResumeTokens::save() const {
    if (store_.empty()) return;
    std::string text;
    for (const auto& [name, held] : held_) text += held.token + " " + name + "\n";
    const std::string part = store_ + ".new";
    // A leftover from an interrupted save would make O_EXCL fail.
    unlink(part.c_str());
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    // A short write counts as a failure too; the part file is then removed and the former store
    // stays.
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    close(fd);
    if (!written || rename(part.c_str(), store_.c_str()) != 0) unlink(part.c_str());
}

void ResumeTokens::load() {
    // O_NOFOLLOW refuses a symbolic link, and O_NONBLOCK keeps the open from waiting on a pipe put
    // in the file's place.
    const int fd = open(store_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return;
    // fstat looks at the opened descriptor, so the file checked is the file read. kHoldingMs is
    // 130000: a store 129 seconds old is read, one of 130 is not.
    struct stat st;
    std::string text;
    // Only the gateway's own file, readable by nobody else, and young enough that the server may
    // still hold its names.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == geteuid() &&
        (st.st_mode & 077) == 0 && st.st_size <= static_cast<off_t>(kLargestStore) &&
        (int64_t{std::time(nullptr)} - st.st_mtime) * 1000 < kHoldingMs) {
        text.resize(static_cast<size_t>(st.st_size));
        const ssize_t n = ::read(fd, text.data(), text.size());
        text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    close(fd);
    // A last line without its newline is left out, as it may be cut short.
    for (size_t at = 0; at < text.size() && held_.size() < kMostTokens;) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) break;
        const std::string_view line(text.data() + at, end - at);
        // Moved on before the checks, so that a skipped line cannot hold the loop in place.
        at = end + 1;
        // The first space ends the token; later ones belong to the name.
        const size_t space = line.find(' ');
        if (space == std::string_view::npos) continue;
        const std::string_view token = line.substr(0, space), name = line.substr(space + 1);
        // The file's lines pass the same name rule as a login, and each name starts with a fresh
        // ServerHold.
        if (hex_token(token) && name_allowed(name))
            held_[std::string(name)] = {std::string(token), ServerHold{}};
    }
}

}  // namespace gateway
