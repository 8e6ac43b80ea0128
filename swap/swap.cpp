// Send, Receive and GetEnd: every program opens the swap file for one call and closes it again, so
// that what others appended in the meantime is seen at the next call.
#include "swap/swap.h"

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "swap/scanner.h"

namespace {

void (*wrong_hook)() = nullptr;

bool is_directory(int fd) {
    struct stat st;
    return fstat(fd, &st) == 0 && S_ISDIR(st.st_mode);
}

// A directory of that name opens for reading but is no swap file.
int open_for_reading() {
    int fd = open(kSwapFileName, O_RDONLY | O_CLOEXEC);
    if (fd >= 0 && is_directory(fd)) {
        close(fd);
        fd = -1;
    }
    return fd;
}

void copy_cut(char* dst, const char* src, size_t width) {
    size_t n = 0;
    while (n < width && src[n] != 0) {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = 0;
    Swp_deleteerror(dst);
}

void pause_us(long us) {
    timespec ts{0, us * 1000};
    nanosleep(&ts, nullptr);
}

// An exclusive lock on the whole file keeps appends whole on network file systems whose append
// is not atomic. A file system without locks, or a holder that never lets go (a stopped program),
// must not stop the game: after about a second the record goes out without the lock.
bool lock_for_append(int fd) {
    struct flock fl {};
    fl.l_type = F_WRLCK;
    fl.l_whence = SEEK_SET;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    long wait_us = 50;
    for (;;) {
        if (fcntl(fd, F_SETLK, &fl) == 0) return true;
        if (errno == EINTR) continue;
        if (errno != EACCES && errno != EAGAIN) return false;
        if (std::chrono::steady_clock::now() >= give_up) return false;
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

}  // namespace

int16_t Send(const char* myname, const char* toname, const char* message) {
    char from[11], to[11], body[101];
    copy_cut(from, myname, 10);
    copy_cut(to, toname, 10);
    copy_cut(body, message, 100);
    if (std::strchr(from, ',') || std::strchr(to, ',')) Swp_wrong();

    char record[125 + 1];  // the longest record and snprintf's terminator
    const int len = std::snprintf(record, sizeof record, "%c%c%s%c%s%c%s%c", 1, 2, from, 3, to, 4,
                                  body, 5);

    // Never O_TRUNC: the file is shared, and only ever grows.
    const int fd = open(kSwapFileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) Swp_wrong();
    const bool locked = lock_for_append(fd);
    // One write, so that the record lands at the end in one piece; its outcome is not looked at.
    while (write(fd, record, static_cast<size_t>(len)) < 0 && errno == EINTR) {
    }
    if (locked) unlock(fd);
    close(fd);
    return 1;
}

int16_t Receive(char* fromname, const char* statname, char* message, int64_t* filelastplace) {
    int fd = open_for_reading();
    if (fd < 0) {
        // Taken to be missing: create it, but never empty a file that exists after all.
        const int made = open(kSwapFileName, O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
        if (made < 0) Swp_wrong();
        close(made);
        fd = open_for_reading();
        if (fd < 0) Swp_wrong();
    }

    // A file deleted and made anew, or emptied, to start afresh: read it from its beginning.
    int64_t place = *filelastplace;
    struct stat st;
    if (fstat(fd, &st) == 0 && (place < 0 || place > static_cast<int64_t>(st.st_size))) place = 0;

    const RecipientList list(statname);
    SwapScanner scanner(fd, place);
    SwapRecord rec;
    const bool got = scanner.next(&list, rec);
    *filelastplace = scanner.place();
    close(fd);
    if (!got) return 0;
    std::memcpy(fromname, rec.from, rec.fromlen + 1u);
    std::memcpy(message, rec.body, rec.bodylen + 1u);
    return 1;
}

int64_t GetEnd() {
    const int fd = open_for_reading();
    if (fd < 0) return 0;
    struct stat st;
    const int64_t end = fstat(fd, &st) == 0 ? static_cast<int64_t>(st.st_size) : 0;
    close(fd);
    return end;
}

void Swp_cut(char* a, int16_t w) {
    if (w < 0) return;
    for (int16_t n = 0; n < w; ++n) {
        if (a[n] == 0) return;
    }
    a[w] = 0;
}

void Swp_deleteerror(char* a) {
    for (; *a; ++a) {
        if (*a >= 1 && *a <= 5) *a = '_';
    }
}

int16_t Swp_compname(const char* toname, const char* statname) {
    const char* p = statname;
    for (;;) {
        char piece[11];
        size_t n = 0;
        while (p[n] != 0 && p[n] != ',') {
            if (n < 10) piece[n] = p[n];
            ++n;
        }
        piece[n < 10 ? n : 10] = 0;
        if (std::strcmp(piece, toname) == 0) return 0;
        if (p[n] == 0) return -1;
        p += n + 1;
    }
}

void Swp_sethook(void (*hook)()) { wrong_hook = hook; }

void Swp_wrong() {
    // Run the hook once only, even if it ends up here again.
    void (*hook)() = wrong_hook;
    wrong_hook = nullptr;
    if (hook) hook();
    std::fputs("Swap File Wrong.\a\n", stdout);
    std::fflush(stdout);
    std::exit(0);
}
