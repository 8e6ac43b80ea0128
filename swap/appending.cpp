// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/appending.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "swap/failure.h"
#include "swap/network_file_system.h"
#include "swap/opening.h"
#include "swap/ride_out.h"

namespace swap_detail {
namespace {

RideOut append_trouble;

// Records held back by a passing error. A record beyond these is lost, as on a full disk.
constexpr size_t kMaxWaiting = 1024;
struct WaitingRecord {
    uint64_t ticket;
    size_t len;
    char bytes[125];
};
WaitingRecord waiting[kMaxWaiting];
size_t waiting_first = 0, waiting_count = 0;

void (*written_hook)(uint64_t ticket, int64_t end) = nullptr;
void tell_written(uint64_t ticket, int64_t end) {
    if (ticket != 0 && written_hook != nullptr) written_hook(ticket, end);
}

// Set when a lock attempt ran out of time: the lock has a holder that does not let go (a stopped
// program). Until the lock is seen free again, no write waits for it.
bool lock_stuck = false;

// A program's own calls try the lock once and hand a record whose lock is held on to its helper,
// which waits for the holder (append_record_unless_locked).
bool try_lock_only = false;
bool lock_was_held = false;

void pause_us(long us) {
    timespec ts{0, us * 1000};
    nanosleep(&ts, nullptr);
}

// An exclusive lock on the whole file keeps appends whole on network file systems whose append
// is not atomic. A file system without locks, or a holder that never lets go, must not stop the
// game: after about a second the record goes out without the lock, and later records do not wait
// for that holder again until the lock is seen free.
bool lock_for_append(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    long wait_us = 50;
    for (;;) {
        if (fcntl(fd, F_SETLK, &fl) == 0) {
            lock_stuck = false;
            return true;
        }
        if (errno == EINTR) continue;
        if (errno != EACCES && errno != EAGAIN) return false;  // no locks on this file system
        if (lock_stuck) return false;
        if (try_lock_only) {
            lock_was_held = true;
            return false;
        }
        if (std::chrono::steady_clock::now() >= give_up) {
            lock_stuck = true;
            return false;
        }
        pause_us(wait_us);
        wait_us = wait_us < 5000 ? wait_us * 2 : 5000;
    }
}

void unlock(int fd) {
    struct flock fl {};
    fl.l_type = F_UNLCK;
    fl.l_whence = SEEK_SET;
    fcntl(fd, F_SETLK, &fl);
}

// Past the file size limit (ulimit -f) a write raises SIGXFSZ, which would end the program with
// the terminal in raw mode. Ignored, the write fails with EFBIG like one on a full disk. A
// program that handles the signal itself keeps its handler.
void ignore_file_size_signal() {
    static bool done = false;
    if (done) return;
    done = true;
    struct sigaction old {};
    if (sigaction(SIGXFSZ, nullptr, &old) == 0 && old.sa_handler == SIG_DFL &&
        !(old.sa_flags & SA_SIGINFO)) {
        signal(SIGXFSZ, SIG_IGN);
    }
}

// The descriptor the records of one poll go out through, opened at the first of them; closed once
// the program sends nothing for a moment (swap/worker.cpp), or when it fails.
// A stream of records without a pause still closes it now and then: a network file system may
// hold what was written until the close.
int kept = -1;
dev_t kept_dev = 0;
ino_t kept_ino = 0;
bool kept_on_network = false;
std::chrono::steady_clock::time_point kept_since;
constexpr std::chrono::milliseconds kLongestKept{100};

// A file deleted or renamed over since the descriptor was opened: the next record opens the
// name anew, as it would have without the kept descriptor. On a local disk the look is free; on
// a network file system it is a round trip a record, which keeping the descriptor is to save, so
// there a file replaced within the moment it is kept loses what went to it in that moment.
bool kept_file_gone() {
    if (kept_on_network) return false;
    struct stat st;
    return fstat(kept, &st) != 0 || st.st_nlink == 0;
}

int descriptor() {
    const auto now = std::chrono::steady_clock::now();
    if (kept >= 0 && now - kept_since < kLongestKept && !kept_file_gone()) return kept;
    close_kept_descriptor();
    struct stat st;
    const int fd = open_for_appending(append_trouble, st);
    if (fd < 0) return -1;
    kept = fd;
    kept_dev = st.st_dev;
    kept_ino = st.st_ino;
    kept_on_network = on_network_file_system(fd);
    kept_since = now;
    return fd;
}

// False while a passing error holds the record back.
bool write_now(const char* record, size_t len, uint64_t ticket) {
    const int fd = descriptor();
    if (fd < 0) return false;
    const bool locked = lock_for_append(fd);
    if (try_lock_only && lock_was_held) return false;
    ignore_file_size_signal();
    // One write, so that the record lands at the end in one piece.
    ssize_t n;
    do {
        n = write(fd, record, len);
    } while (n < 0 && errno == EINTR);
    const int err = errno;
    if (locked) unlock(fd);
    if (n < 0) close_kept_descriptor();  // the next record opens the file anew
    if (n < 0 && passing_error(err)) {
        if (append_trouble.bear(err)) return false;
        fail_with(kAppending, err);
    }
    append_trouble.clear();  // written, or lost for good (a full disk): no trouble to bear
    // Opened for appending: the descriptor's offset is where the record ends.
    tell_written(ticket, n == static_cast<ssize_t>(len) ? lseek(fd, 0, SEEK_CUR) : -1);
    return true;
}

void keep_waiting(const char* record, size_t len, uint64_t ticket) {
    if (waiting_count == kMaxWaiting) return tell_written(ticket, -1);
    WaitingRecord& w = waiting[(waiting_first + waiting_count) % kMaxWaiting];
    w.ticket = ticket;
    w.len = len;
    std::memcpy(w.bytes, record, len);
    ++waiting_count;
}

}  // namespace

bool keeps_descriptor() { return kept >= 0; }

void close_kept_descriptor() {
    if (kept < 0) return;
    close(kept);
    kept = -1;
}

void keep_descriptor_only_for(const struct stat& st) {
    if (kept >= 0 && (st.st_dev != kept_dev || st.st_ino != kept_ino)) close_kept_descriptor();
}

bool send_waiting_records() {
    while (waiting_count > 0) {
        const WaitingRecord& w = waiting[waiting_first];
        if (!write_now(w.bytes, w.len, w.ticket)) return false;
        waiting_first = (waiting_first + 1) % kMaxWaiting;
        --waiting_count;
    }
    return true;
}

size_t records_held_back() { return waiting_count; }

void append_record(const char* record, size_t len, uint64_t ticket) {
    if (!send_waiting_records() || !write_now(record, len, ticket)) {
        keep_waiting(record, len, ticket);
    }
}

bool append_record_unless_locked(const char* record, size_t len, uint64_t ticket) {
    if (waiting_count != 0) {  // behind the records held back here, in their order
        append_record(record, len, ticket);
        return true;
    }
    try_lock_only = true;
    lock_was_held = false;
    const bool written = write_now(record, len, ticket);
    try_lock_only = false;
    if (lock_was_held) return false;
    if (!written) keep_waiting(record, len, ticket);
    return true;
}

void forget_stuck_lock() { lock_stuck = false; }

void set_written_hook(void (*written)(uint64_t ticket, int64_t end)) { written_hook = written; }

}  // namespace swap_detail
