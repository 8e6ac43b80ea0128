// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/change_watch.h"

#include <cstdint>

#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include "swap/network_file_system.h"
#include "swap/swap.h"

namespace {

struct FileLook {
    dev_t dev = 0;
    ino_t ino = 0;
    off_t size = -1;
    timespec mtime{};
    timespec ctime{};
    bool operator==(const FileLook& o) const {
        return dev == o.dev && ino == o.ino && size == o.size && mtime.tv_sec == o.mtime.tv_sec &&
               mtime.tv_nsec == o.mtime.tv_nsec && ctime.tv_sec == o.ctime.tv_sec &&
               ctime.tv_nsec == o.ctime.tv_nsec;
    }
};

struct Watch {
    int fd = -1;
    bool settled = false;  // the last read reached the file's end and found nothing
    bool changed = false;  // a notice came after it
    FileLook seen;         // the file as the last read that found nothing left it
};
Watch watch;

// Whatever can be changed of the file by a write: a look that differs tells of a change even
// if its notice went astray.
bool look_at_file(FileLook& look) {
    struct stat st;
    if (lstat(kSwapFileName, &st) != 0 || !S_ISREG(st.st_mode)) return false;
    look.dev = st.st_dev;
    look.ino = st.st_ino;
    look.size = st.st_size;
    look.mtime = st.st_mtim;
    look.ctime = st.st_ctim;
    return true;
}

// Takes in the notices that wait; any of them is a change. A watch the kernel gave up (the
// directory gone) is over: every poll is one to run from then on.
void take_notices() {
    if (watch.fd < 0) return;
    alignas(inotify_event) char events[4096];
    // A flood is one change: a few reads, and what still waits keeps the change standing.
    for (int reads = 0; reads < 16; ++reads) {
        const ssize_t n = read(watch.fd, events, sizeof events);
        if (n <= 0) return;
        watch.changed = true;
        for (const char* at = events; at + sizeof(inotify_event) <= events + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            if ((e->mask & IN_IGNORED) != 0) {
                Swp_unwatch();
                return;
            }
            at += sizeof(inotify_event) + e->len;
        }
    }
}

}  // namespace

bool Swp_watch() {
    if (watch.fd >= 0) return true;
    if (swap_detail::on_network_file_system(".")) return false;
    const int fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fd < 0) return false;
    constexpr uint32_t kChanges = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                  IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF;
    if (inotify_add_watch(fd, ".", kChanges) < 0) {
        close(fd);
        return false;
    }
    watch = Watch{};
    watch.fd = fd;
    return true;
}

void Swp_unwatch() {
    if (watch.fd >= 0) close(watch.fd);
    watch = Watch{};
}

bool Swp_unchanged() {
    take_notices();
    if (watch.fd < 0 || !watch.settled || watch.changed) return false;
    FileLook now;
    if (!look_at_file(now) || !(now == watch.seen)) {
        watch.changed = true;
        return false;
    }
    return !Swp_pending() && Swp_unanswered() == 0;
}

int Swp_watchfd() { return Swp_unchanged() ? watch.fd : -1; }

namespace swap_detail {

void read_ended(bool got, int64_t place) {
    if (watch.fd < 0) return;
    if (got) {
        watch.settled = false;
        return;
    }
    // Settled only where the read stopped at the file's very end (not on a record still being
    // written, nor before the rest of a long file), in the file the read before it saw too: a
    // file put in the place of the old one takes one more read. The notices that came meanwhile
    // tell of what this read has seen then.
    take_notices();
    FileLook look;
    const bool seen = look_at_file(look);
    watch.settled =
        seen && look.size == place && look.dev == watch.seen.dev && look.ino == watch.seen.ino;
    watch.seen = seen ? look : FileLook{};
    if (watch.settled) watch.changed = false;
}

}  // namespace swap_detail
