// SPDX-License-Identifier: GPL-2.0-or-later
#include "gateway/follower.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "swap/scanner.h"

namespace gateway {
namespace {

// Errors a network file system gives for a file being replaced, or a share for a moment away:
// nothing to read yet, as for the programs.
bool passing(int err) {
    return err == ENOENT || err == ESTALE || err == EIO || err == ENOTCONN || err == EINTR ||
           err == EAGAIN || err == ETIMEDOUT;
}

}  // namespace

SwapFollower::Look SwapFollower::look() {
    Look out;
    const int fd = open(path_.c_str(), O_RDONLY | O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        // No file yet: the one that comes is a new game's, read from its start.
        if (err == ENOENT && place_ < 0) place_ = 0;
        if (err == ELOOP) {
            out.failure = path_ + " is a symbolic link; the game will not read through it";
        } else if (!passing(err)) {
            out.failure = "cannot read " + path_ + ": " + std::strerror(err);
        }
        return out;
    }
    struct stat st;
    if (fstat(fd, &st) != 0) {
        if (!passing(errno)) out.failure = "cannot read " + path_ + ": " + std::strerror(errno);
        close(fd);
        return out;
    }
    if (!S_ISREG(st.st_mode)) {
        out.failure = path_ + " is not a regular file";
    } else if (st.st_nlink > 1) {
        out.failure = path_ + " has other hard links; the game will not read it";
    }
    if (!out.failure.empty()) {
        close(fd);
        return out;
    }
    const auto size = static_cast<int64_t>(st.st_size);
    const bool same_file = st.st_dev == dev_ && st.st_ino == ino_;
    if (place_ < 0) {
        place_ = size;  // what was there before the gateway started is an old game's
    } else if (!same_file) {
        place_ = 0;  // a new file: a new game, read from its start
    } else if (size < place_) {
        place_ = size;  // cut short: its beginning as seen, go on from the new end
    }
    dev_ = st.st_dev;
    ino_ = st.st_ino;

    SwapScanner scanner(fd, place_, kBudget);
    SwapRecord rec;
    while (out.records.size() < kMostRecords && scanner.next(nullptr, rec)) {
        out.records.push_back({std::string(rec.from, rec.fromlen), std::string(rec.to, rec.tolen),
                               std::string(rec.body, rec.bodylen), scanner.place()});
    }
    const int64_t was = place_;
    place_ = scanner.place();
    // Stopped by a bound, not by the end: the next look comes at once.
    // (A record still being written at the end leaves the place short of the size: no more.)
    out.more = out.records.size() == kMostRecords || (place_ - was >= kBudget / 2 && place_ < size);
    close(fd);
    return out;
}

}  // namespace gateway
