// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/opening.h"

#include <cerrno>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "swap/failure.h"
#include "swap/swap.h"

namespace swap_detail {
namespace {

// O_NONBLOCK: opening a FIFO must not wait for its other end. It changes nothing for a regular
// file.
constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;

const char* kind_of(mode_t mode) {
    if (S_ISDIR(mode)) return "a directory, not a regular file";
    if (S_ISFIFO(mode)) return "a FIFO, not a regular file";
    if (S_ISCHR(mode)) return "a character device, not a regular file";
    if (S_ISBLK(mode)) return "a block device, not a regular file";
    if (S_ISSOCK(mode)) return "a socket, not a regular file";
    return "not a regular file";
}

int open_existing(int access) {
    int fd;
    do {
        fd = open(kSwapFileName, access | kFlags);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

// Something of that name that is no regular file ends the program. A FIFO without a reader
// refuses an opening for writing (ENXIO) and a directory one for writing (EISDIR): look at what
// the name is before giving the system's words.
void refuse_odd_name(const char* doing) {
    struct stat st;
    if (stat(kSwapFileName, &st) == 0 && !S_ISREG(st.st_mode)) fail(doing, kind_of(st.st_mode));
}

void refuse_odd_file(int fd, struct stat& st, const char* doing) {
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        fail_with(doing, err);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        fail(doing, kind_of(st.st_mode));
    }
}

// The directory the swap file lies in.
std::string directory_of_file() {
    const char* slash = std::strrchr(kSwapFileName, '/');
    if (slash == nullptr) return ".";
    if (slash == kSwapFileName) return "/";
    return std::string(kSwapFileName, slash);
}

// A new swap file is as open as its directory: whoever may create files there (a group, or
// everybody) may also read and append to the file, whatever the creator's umask.
mode_t mode_like_directory() {
    struct stat dir;
    mode_t mode = S_IRUSR | S_IWUSR;
    if (stat(directory_of_file().c_str(), &dir) == 0) {
        mode |= dir.st_mode & (S_IRGRP | S_IWGRP | S_IROTH | S_IWOTH);
    }
    return mode;
}

// Creates the file with access as the opening for the caller's work; -1 with errno, EEXIST when
// somebody else was quicker. The umask is out of the way for the creating call only, so that no
// other program ever meets the file with fewer rights; fchmod then overrides a directory's
// default ACL as well. Only an exclusive create knows the file is its own to change.
int create_new(int access, bool exclusive) {
    const mode_t mode = mode_like_directory();
    const mode_t old_mask = umask(0);
    int fd;
    do {
        fd = open(kSwapFileName, access | O_CREAT | (exclusive ? O_EXCL : 0) | kFlags, mode);
    } while (fd < 0 && errno == EINTR);
    const int err = errno;
    umask(old_mask);
    if (fd >= 0 && exclusive) fchmod(fd, mode);
    errno = err;
    return fd;
}

// The file as it is, or made anew when missing (never emptied: no O_TRUNC). -1 with errno, and
// *doing set to what failed.
int open_or_create(int access, const char** doing) {
    for (int tries = 0;; ++tries) {
        int fd = open_existing(access);
        if (fd >= 0 || errno != ENOENT) return fd;
        // Twice EEXIST for a name that cannot be opened: a symbolic link to a file that is not
        // there yet, which only a create without O_EXCL makes.
        fd = create_new(access, tries < 2);
        if (fd >= 0) return fd;
        // sshfs reports an exclusive create that lost the race to another mount as EPERM (SFTP
        // has no "exists"): whatever the error, a file that is there now is opened.
        if (errno != EEXIST && errno != ENOENT) {
            const int err = errno;
            fd = open_existing(access);
            if (fd >= 0) return fd;
            errno = err;
        }
        if (errno != EEXIST || tries == 2) {
            *doing = kCreating;
            return -1;
        }
        // Somebody else created it in between: open theirs.
    }
}

}  // namespace

int open_for_reading(RideOut& trouble, struct stat& st) {
    const char* doing = kReading;
    const int fd = open_or_create(O_RDONLY, &doing);
    if (fd < 0) {
        const int err = errno;
        refuse_odd_name(doing);
        if (trouble.bear(err)) return -1;
        fail_with(doing, err);
    }
    refuse_odd_file(fd, st, kReading);
    trouble.clear();
    return fd;
}

int open_for_appending(RideOut& trouble) {
    const char* doing = kAppending;
    const int fd = open_or_create(O_WRONLY | O_APPEND, &doing);
    if (fd < 0) {
        const int err = errno;
        refuse_odd_name(doing);
        if (trouble.bear(err)) return -1;
        fail_with(doing, err);
    }
    struct stat st;
    refuse_odd_file(fd, st, kAppending);
    return fd;
}

int open_to_measure(struct stat& st) {
    const int fd = open_existing(O_RDONLY);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        close(fd);
        errno = 0;
        return -1;
    }
    return fd;
}

}  // namespace swap_detail
