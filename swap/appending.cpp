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
#include "swap/opening_kept.h"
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

// The descriptor the records go out through, opened at the first of them and kept while the
// program goes on sending (a deal's replies, a poll after another); closed once it sends nothing
// for a while (swap/worker.cpp), or when it fails, and opened anew after a deal's length so that
// the rules of opening are met again now and then. Every record is still one write under the
// lock, which a network file system flushes to its server at the unlock.
KeptFile appender;
constexpr std::chrono::seconds kLongestKept{65};
// On GlusterFS, as every poll's records went before: a write is the volume's only at the close.
constexpr std::chrono::milliseconds kLongestKeptWritingBehind{100};
// A program that asks where its records land (Swp_written): on a network file system the offset
// after an append is the kernel's idea of the file's end, which a descriptor kept for long may
// hold from before others' writes; there the descriptor is kept only a moment, as on GlusterFS.
bool exact_places = false;
bool kept_briefly() { return appender.writes_behind() || (exact_places && appender.on_network()); }
// When a record last went out.
std::chrono::steady_clock::time_point last_sent{};

int descriptor() {
    struct stat st;
    const auto longest = kept_briefly()
                             ? std::chrono::steady_clock::duration(kLongestKeptWritingBehind)
                             : std::chrono::steady_clock::duration(kLongestKept);
    if (appender.still_good(longest, st)) return appender.fd();
    appender.let_go();
    const int fd = open_for_appending(append_trouble, st);
    if (fd < 0) return -1;
    appender.take(fd, st);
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
    if (n > 0) last_sent = std::chrono::steady_clock::now();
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

bool keeps_descriptor() { return appender.fd() >= 0; }

std::chrono::milliseconds kept_while_quiet() {
    return kept_briefly() ? std::chrono::milliseconds(20) : std::chrono::seconds(5);
}

void close_kept_descriptor() { appender.let_go(); }

std::chrono::steady_clock::time_point last_record_sent() { return last_sent; }

void look_ahead_kept_appending(std::chrono::steady_clock::duration ahead) {
    if (!kept_briefly()) appender.look_ahead(ahead);
}

void want_exact_places() { exact_places = true; }

void keep_descriptor_only_for(const struct stat& st) {
    const struct stat& kept = appender.opened();
    if (appender.fd() >= 0 && (st.st_dev != kept.st_dev || st.st_ino != kept.st_ino)) {
        appender.let_go();
    }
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
