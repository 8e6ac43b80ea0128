// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/file_memory.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

#include <unistd.h>

namespace swap_detail {
namespace {

// The first bytes of a game's file hold its first logins and deals: another game's differ.
constexpr size_t kHeadSize = 4096;
// Less than this proves nothing: a file made anew may well begin with the very record the old
// one began with (a server's probe, a player's login).
constexpr size_t kLeastProof = 128;

struct SeenFile {
    bool known = false;
    dev_t dev = 0;
    ino_t ino = 0;
    int64_t largest = 0;  // the largest length seen: a position up to it came from this file
    int64_t last = 0;     // the length at the last look
    size_t head_len = 0;
    unsigned char head[kHeadSize];
};
SeenFile seen;

size_t read_head(int fd, unsigned char* into, size_t want) {
    size_t got = 0;
    while (got < want) {
        const ssize_t n = pread(fd, into + got, want - got, static_cast<off_t>(got));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<size_t>(n);
    }
    return got;
}

size_t head_wanted(const struct stat& st) {
    return static_cast<size_t>(std::min<int64_t>(st.st_size, kHeadSize));
}

// Whether the file begins as the one seen did, as far as both go.
bool begins_as_seen(const unsigned char* now, size_t now_len) {
    return seen.known && std::memcmp(now, seen.head, std::min(now_len, seen.head_len)) == 0;
}

void remember(const struct stat& st, const unsigned char* head, size_t head_len, bool same) {
    if (!same) seen.largest = 0;
    seen.known = true;
    seen.dev = st.st_dev;
    seen.ino = st.st_ino;
    seen.largest = std::max<int64_t>(seen.largest, st.st_size);
    seen.last = st.st_size;
    // A cut file keeps the longer head seen before it was cut.
    if (!same || head_len > seen.head_len) {
        std::memcpy(seen.head, head, head_len);
        seen.head_len = head_len;
    }
}

// The same inode as last noted: the head seen is this file's as far as it went. (A file made anew
// may get the inode number of the one deleted, so the inode alone proves nothing either.)
bool same_file(const struct stat& st) {
    return seen.known && seen.dev == st.st_dev && seen.ino == st.st_ino;
}

// The file is the one seen, or that one cut short: it begins as the one seen, over more than a
// record or two, and is the same inode or begins alike over the whole head (a backup moved into
// place). Anything else (emptied, cut to a few bytes, another file alike over less) is new.
bool proves_seen(const struct stat& st, const unsigned char* now, size_t now_len) {
    const size_t compared = std::min(now_len, seen.head_len);
    return begins_as_seen(now, now_len) && compared >= kLeastProof &&
           (same_file(st) || compared == kHeadSize);
}

}  // namespace

void note_file(int fd, const struct stat& st, bool look_again) {
    // A file that only grew keeps its head: once it is known as far as the file goes, nothing
    // more is read at a poll.
    if (!look_again && same_file(st) && st.st_size >= seen.last &&
        head_wanted(st) <= seen.head_len) {
        seen.largest = std::max<int64_t>(seen.largest, st.st_size);
        seen.last = st.st_size;
        return;
    }
    unsigned char now[kHeadSize];
    const size_t now_len = read_head(fd, now, head_wanted(st));
    // Judged as a reader beyond the end judges it: a file that does not prove to be the one seen
    // is a new one from this look on, so that no later look takes it for that one cut short.
    remember(st, now, now_len, proves_seen(st, now, now_len));
}

int64_t place_beyond_end(int fd, const struct stat& st, int64_t place) {
    unsigned char now[kHeadSize];
    const size_t now_len = read_head(fd, now, head_wanted(st));
    // A place beyond anything seen of the file came from an earlier one.
    const bool cut = proves_seen(st, now, now_len) && place <= seen.largest;
    // Taken for a new file, it is one for every reader of the program.
    remember(st, now, now_len, cut);
    return cut ? static_cast<int64_t>(st.st_size) : 0;
}

int64_t last_known_length() { return seen.known ? seen.largest : -1; }

}  // namespace swap_detail
