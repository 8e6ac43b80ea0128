// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/network_file_system.h"

#include <sys/statfs.h>

namespace swap_detail {

// FUSE has one number for all its mounts, so a FUSE file system over a local disk counts as a
// network one too.
bool network_file_system(unsigned long f_type) {
    switch (f_type) {
        case 0x65735546:  // FUSE: sshfs, GlusterFS
        case 0x6969:      // NFS
        case 0x517B:      // SMB
        case 0xFE534D42:  // SMB2
        case 0xFF534D42:  // CIFS
        case 0x00C36400:  // Ceph
        case 0x01021997:  // 9P
        case 0x5346414F:  // AFS
        case 0x73757245:  // Coda
        case 0x7461636F:  // OCFS2
        case 0x01161970:  // GFS2
            return true;
        default:
            return false;
    }
}

bool on_network_file_system(int fd) {
    struct statfs fs;
    // fs is filled only when the call succeeds, so the test must come first. Where long has 32
    // bits, 0xFF534D42 arrives negative, and the cast makes it match its case.
    return fstatfs(fd, &fs) == 0 && network_file_system(static_cast<unsigned long>(fs.f_type));
}

// A missing path gives false, like a local disk.
bool on_network_file_system(const char* path) {
    struct statfs fs;
    return statfs(path, &fs) == 0 && network_file_system(static_cast<unsigned long>(fs.f_type));
}

}  // namespace swap_detail
