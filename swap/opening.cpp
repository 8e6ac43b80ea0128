// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/opening.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "swap/failure.h"
#include "swap/swap.h"

namespace swap_detail {
namespace {

// O_NONBLOCK: opening a FIFO must not wait for its other end. It changes nothing for a regular
// file. O_NOFOLLOW: anybody who plays may write the directory, and a link planted there must
// never take the game's records into a player's own files.
constexpr int kFlags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK | O_NOFOLLOW;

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

bool writing(const char* doing) { return doing == kAppending; }

[[noreturn]] void refuse_link(const char* doing) {
    fail_found(writing(doing) ? "is a symbolic link; the game will not write through it"
                              : "is a symbolic link; the game will not read through it");
}

// Something of that name that is no regular file ends the program. A FIFO without a reader
// refuses an opening for writing (ENXIO), a directory one for writing (EISDIR) and a symbolic
// link every opening (ELOOP): look at what the name is before giving the system's words.
void refuse_odd_name(const char* doing) {
    struct stat st;
    if (lstat(kSwapFileName, &st) != 0) return;
    if (S_ISLNK(st.st_mode)) refuse_link(doing);
    if (!S_ISREG(st.st_mode)) fail(doing, kind_of(st.st_mode));
}

// A second name of the file, made with a hard link, may be a player's own file elsewhere.
// False, with the descriptor closed, while a passing error is borne: a GlusterFS volume that
// loses or regains its quorum between the open and this look fails the look alone.
bool refuse_odd_file(int fd, RideOut& trouble, struct stat& st, const char* doing) {
    if (fstat(fd, &st) != 0) {
        const int err = errno;
        close(fd);
        if (trouble.bear(err)) return false;
        fail_with(doing, err);
    }
    if (!S_ISREG(st.st_mode)) {
        close(fd);
        fail(doing, kind_of(st.st_mode));
    }
    if (st.st_nlink > 1) {
        close(fd);
        char found[160];
        std::snprintf(found, sizeof found,
                      "has %llu hard links; the game will not %s a file that has other names",
                      static_cast<unsigned long long>(st.st_nlink),
                      writing(doing) ? "write to" : "read");
        fail_found(found);
    }
    return true;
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
// somebody else was quicker. Only an exclusive create: it never goes through a link, so the file
// it makes is this program's own, a new one in the game directory, and only such a file is given
// the directory's openness. The umask is out of the way for the creating call only, so that no
// other program ever meets the file with fewer rights; fchmod then overrides a directory's
// default ACL as well.
int create_new(int access) {
    const mode_t mode = mode_like_directory();
    const mode_t old_mask = umask(0);
    int fd;
    do {
        fd = open(kSwapFileName, access | O_CREAT | O_EXCL | kFlags, mode);
    } while (fd < 0 && errno == EINTR);
    const int err = errno;
    umask(old_mask);
    if (fd >= 0) fchmod(fd, mode);
    errno = err;
    return fd;
}

// The file as it is, or made anew when missing (never emptied: no O_TRUNC). -1 with errno, and
// *doing set to what failed.
int open_or_create(int access, const char** doing) {
    for (int tries = 0;; ++tries) {
        int fd = open_existing(access);
        if (fd >= 0 || errno != ENOENT) return fd;
        fd = create_new(access);
        if (fd >= 0) return fd;
        // sshfs reports an exclusive create that lost the race to another mount as EPERM (SFTP
        // has no "exists"): whatever the error, a file that is there now is opened.
        if (errno != EEXIST && errno != ENOENT) {
            const int err = errno;
            fd = open_existing(access);
            if (fd >= 0 || errno != ENOENT) return fd;
            errno = err;
        }
        // EEXIST: somebody else created it in between, so open theirs; a name that keeps
        // coming and going is a passing trouble (ENOENT) after a few rounds.
        if (errno != EEXIST || tries == 2) {
            if (errno == EEXIST) errno = ENOENT;
            *doing = kCreating;
            return -1;
        }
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
    if (!refuse_odd_file(fd, trouble, st, kReading)) return -1;
    trouble.clear();
    return fd;
}

int open_for_appending(RideOut& trouble, struct stat& st) {
    const char* doing = kAppending;
    const int fd = open_or_create(O_WRONLY | O_APPEND, &doing);
    if (fd < 0) {
        const int err = errno;
        refuse_odd_name(doing);
        if (trouble.bear(err)) return -1;
        fail_with(doing, err);
    }
    if (!refuse_odd_file(fd, trouble, st, kAppending)) return -1;
    return fd;
}

int open_to_measure(struct stat& st) {
    const int fd = open_existing(O_RDONLY);
    if (fd < 0) return -1;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_nlink > 1) {
        close(fd);
        errno = 0;
        return -1;
    }
    return fd;
}

}  // namespace swap_detail
