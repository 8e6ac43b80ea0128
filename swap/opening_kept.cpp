// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/opening_kept.h"

#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "swap/network_file_system.h"
#include "swap/swap.h"

namespace swap_detail {
namespace {

// How often a network file system's name is looked at: a file replaced there (renamed over,
// deleted and made anew) is seen this late at the most.
constexpr std::chrono::seconds kLookAtTheName{1};

// The same file, with the rights it had at the opening: rights taken away (chmod, chown) are
// for an opening to find, as they were when every call opened the file.
bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_mode == b.st_mode &&
           a.st_uid == b.st_uid && a.st_gid == b.st_gid;
}

constexpr unsigned long kFuse = 0x65735546;  // sshfs, GlusterFS

bool as_on_sshfs = false;
std::chrono::steady_clock::duration grace{};

// Whether the mount of the device is GlusterFS's FUSE client (statfs tells FUSE alone): its
// write-behind takes a write in before the volume has it, and loses it when the volume has no
// quorum then.
bool glusterfs_device(dev_t dev) {
    FILE* f = std::fopen("/proc/self/mountinfo", "re");
    if (f == nullptr) return false;
    char line[4096];
    char want[32];
    std::snprintf(want, sizeof want, "%u:%u", major(dev), minor(dev));
    bool found = false;
    // "36 35 0:45 / /mnt rw,relatime shared:1 - fuse.glusterfs host:/vol rw,..."
    while (!found && std::fgets(line, sizeof line, f) != nullptr) {
        char id[32] = {};
        if (std::sscanf(line, "%*s %*s %31s", id) != 1 || std::strcmp(id, want) != 0) continue;
        const char* rest = std::strstr(line, " - ");
        found = rest != nullptr && std::strncmp(rest + 3, "fuse.glusterfs ", 15) == 0;
    }
    std::fclose(f);
    return found;
}

struct FileSystem {
    unsigned long kind = 0;
    bool glusterfs = false;
};

// The file system the file lies on, asked (a round trip on a share) once for each device the
// file is found on: a descriptor opened anew on the same one does not ask again.
FileSystem file_system(int fd, dev_t dev) {
    if (as_on_sshfs) return {kFuse, false};
    static bool known = false;
    static dev_t known_dev = 0;
    static FileSystem known_fs;
    if (known && known_dev == dev) return known_fs;
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return {};
    known = true;
    known_dev = dev;
    known_fs.kind = static_cast<unsigned long>(fs.f_type);
    known_fs.glusterfs = known_fs.kind == kFuse && glusterfs_device(dev);
    return known_fs;
}

}  // namespace

void take_files_as_on_sshfs(bool on) { as_on_sshfs = on; }

void leave_looks_between_polls(std::chrono::steady_clock::duration g) { grace = g; }

void KeptFile::take(int fd, const struct stat& st) {
    let_go();
    fd_ = fd;
    opened_ = st;
    const FileSystem fs = file_system(fd, st.st_dev);
    on_network_ = network_file_system(fs.kind);
    fresh_only_at_opening_ = on_network_ && fs.kind != kFuse;
    writes_behind_ = fs.glusterfs;
    since_ = looked_ = std::chrono::steady_clock::now();
}

void KeptFile::let_go() {
    if (fd_ < 0) return;
    close(fd_);
    fd_ = -1;
}

bool KeptFile::still_good(std::chrono::steady_clock::duration longest, struct stat& st) {
    if (fd_ < 0) return false;
    const auto now = std::chrono::steady_clock::now();
    if (now - since_ >= longest + (on_network_ ? grace : grace.zero())) return false;
    st = opened_;
    if (on_network_ && now - looked_ < kLookAtTheName + grace) return true;
    looked_ = now;
    struct stat named;
    if (!name_still_leads_here(named)) return false;
    if (!on_network_) st = named;
    return true;
}

bool KeptFile::name_still_leads_here(struct stat& named) {
    // Anything else under the name (gone, a link, a second name, another file) is for an opening
    // to judge, with its own words.
    return lstat(kSwapFileName, &named) == 0 && S_ISREG(named.st_mode) && named.st_nlink == 1 &&
           same_file(named, opened_);
}

void KeptFile::look_ahead(std::chrono::steady_clock::duration ahead) {
    if (fd_ < 0 || !on_network_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now + ahead - looked_ < kLookAtTheName) return;
    looked_ = now;
    struct stat named;
    if (!name_still_leads_here(named)) let_go();
}

void KeptFile::open_anew_ahead(std::chrono::steady_clock::duration longest,
                               std::chrono::steady_clock::duration ahead) {
    if (fd_ < 0 || !on_network_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now + ahead - since_ < longest) return;
    const int fd = open(kSwapFileName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW);
    struct stat st;
    if (fd >= 0 && fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
        same_file(st, opened_)) {
        close(fd_);
        fd_ = fd;
        opened_ = st;
        since_ = looked_ = now;
        return;
    }
    if (fd >= 0) close(fd);
    let_go();
}

bool KeptFile::still_good_by_its_look(std::chrono::steady_clock::duration longest,
                                      struct stat& st) {
    if (fd_ < 0 || std::chrono::steady_clock::now() - since_ >= longest) return false;
    return fstat(fd_, &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink == 1 &&
           same_file(st, opened_);
}

}  // namespace swap_detail
