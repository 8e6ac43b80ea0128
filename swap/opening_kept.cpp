// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/opening_kept.h"

#include <sys/vfs.h>
#include <unistd.h>

#include "swap/swap.h"

namespace swap_detail {
namespace {

// How often a network file system's name is looked at: a file replaced there (renamed over,
// deleted and made anew) is seen this late at the most.
constexpr std::chrono::seconds kLookAtTheName{1};

bool same_file(const struct stat& a, const struct stat& b) {
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

constexpr unsigned long kFuse = 0x65735546;  // sshfs, GlusterFS

bool as_on_sshfs = false;

unsigned long kind_of_file_system(int fd) {
    if (as_on_sshfs) return kFuse;
    struct statfs fs;
    if (fstatfs(fd, &fs) != 0) return 0;
    return static_cast<unsigned long>(fs.f_type);
}

bool network_kind(unsigned long kind) {
    switch (kind) {
        case kFuse:
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFE534D42:  // SMB2
        case 0xFF534D42:  // CIFS
        case 0x00C36400:  // Ceph
        case 0x01021997:  // 9P
        case 0x5346414F:  // AFS
            return true;
        default:
            return false;
    }
}

}  // namespace

void take_files_as_on_sshfs(bool on) { as_on_sshfs = on; }

void KeptFile::take(int fd, const struct stat& st) {
    let_go();
    fd_ = fd;
    opened_ = st;
    // One look at the file system a descriptor.
    const unsigned long kind = kind_of_file_system(fd);
    on_network_ = network_kind(kind);
    fresh_only_at_opening_ = on_network_ && kind != kFuse;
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
    if (now - since_ >= longest) return false;
    st = opened_;
    if (on_network_ && now - looked_ < kLookAtTheName) return true;
    looked_ = now;
    struct stat named;
    // Anything else under the name (gone, a link, a second name, another file) is for an opening
    // to judge, with its own words.
    if (lstat(kSwapFileName, &named) != 0 || !S_ISREG(named.st_mode) || named.st_nlink != 1 ||
        !same_file(named, opened_)) {
        return false;
    }
    if (!on_network_) st = named;
    return true;
}

}  // namespace swap_detail
