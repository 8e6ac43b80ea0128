// SPDX-License-Identifier: GPL-2.0-or-later
// kalvor-swap: the operator's view of a swap file.
//   dump [FILE]          every record: OFFSET<TAB>SENDER<TAB>RECIPIENT<TAB>BODY
//   send FROM TO BODY    appends one record, as the programs do
//   follow LIST          from the current end on, every record for LIST: SENDER<TAB>BODY
// Bytes outside 32..126, and the backslash, are written as \xHH.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>

#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include "platform/clock.h"
#include "platform/command_line.h"
#include "swap/scanner.h"
#include "swap/swap.h"

namespace {

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

void put_escaped(const char* p, size_t len) {
    for (size_t k = 0; k < len; ++k) {
        const auto b = static_cast<unsigned char>(p[k]);
        if (b < 32 || b > 126 || b == '\\') {
            std::printf("\\x%02X", b);
        } else {
            std::putchar(b);
        }
    }
}

constexpr const char* kUsage =
    "Usage: kalvor-swap dump [FILE] | send FROM TO BODY | follow LIST\n"
    "The operator's view of a swap file (kalvor.swp in the current directory).\n"
    "\n"
    "  dump [FILE]         every record: OFFSET, SENDER, RECIPIENT, BODY, by tabs\n"
    "  send FROM TO BODY   appends one record, as the game's programs do\n"
    "  follow LIST         from the end on, every record for the names in LIST\n"
    "                      (separated by commas): SENDER, BODY; until SIGINT or SIGTERM\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "\n"
    "Bytes outside 32..126, and the backslash, are written as \\xHH.\n";

int usage(const char* word) {
    if (word != nullptr && word[0] == '-') {
        std::fprintf(stderr, "kalvor-swap: unknown option '%s' (see kalvor-swap --help).\n", word);
    } else {
        std::fputs("kalvor-swap: give dump [FILE], send FROM TO BODY or follow LIST "
                   "(see kalvor-swap --help).\n", stderr);
    }
    return 2;
}

// The game's own file is read as the game reads it: never through a link planted in the
// directory. A file named on the command line is the operator's to choose.
int dump(const char* path, bool own_file) {
    const int fd = open(path, O_RDONLY | O_CLOEXEC | (own_file ? O_NOFOLLOW : 0));
    if (fd < 0) {
        if (own_file && errno == ELOOP) {
            std::fprintf(stderr, "kalvor-swap: %s is a symbolic link; the game will not read "
                                 "through it\n", path);
        } else {
            std::fprintf(stderr, "kalvor-swap: cannot read %s: %s\n", path, std::strerror(errno));
        }
        return 1;
    }
    static SwapScanner scanner(fd, 0);  // static: its read buffer is large
    SwapRecord rec;
    while (scanner.next(nullptr, rec)) {
        std::printf("%lld\t", static_cast<long long>(rec.offset));
        put_escaped(rec.from, rec.fromlen);
        std::putchar('\t');
        put_escaped(rec.to, rec.tolen);
        std::putchar('\t');
        put_escaped(rec.body, rec.bodylen);
        std::putchar('\n');
    }
    close(fd);
    return std::fflush(stdout) == 0 ? 0 : 1;
}

// Polls as the programs do, every 10 ticks, until SIGINT or SIGTERM.
int follow(const char* list) {
    struct sigaction sa {};
    sa.sa_handler = request_stop;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = 0;  // no SA_RESTART: the signal cuts the wait short
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);

    int64_t place = GetEnd();
    const double poll_seconds = 10.0 / platform::kTicksPerSecond;
    const timespec poll{0, static_cast<long>(poll_seconds * 1e9)};
    char from[11], message[101];
    while (!stop_requested) {
        while (!stop_requested && Receive(from, list, message, &place) == 1) {
            put_escaped(from, std::strlen(from));
            std::putchar('\t');
            put_escaped(message, std::strlen(message));
            std::putchar('\n');
            std::fflush(stdout);
        }
        if (!stop_requested) nanosleep(&poll, nullptr);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    Swp_setexitcode(1);  // a tool, not the game: a broken swap file is a failure
    if (argc < 2) return usage(nullptr);
    const char* cmd = argv[1];
    if (std::strcmp(cmd, "--help") == 0 || std::strcmp(cmd, "-h") == 0) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (std::strcmp(cmd, "--version") == 0) {
        std::fputs(platform::version_line("kalvor-swap").c_str(), stdout);
        return 0;
    }
    if (std::strcmp(cmd, "dump") == 0 && argc <= 3) return argc == 3 ? dump(argv[2], false) : dump(kSwapFileName, true);
    if (std::strcmp(cmd, "send") == 0 && argc == 5) {
        Send(argv[2], argv[3], argv[4]);
        Swp_flush();  // a record that waits for a passing error goes out before the tool ends
        return 0;
    }
    if (std::strcmp(cmd, "follow") == 0 && argc == 3) return follow(argv[2]);
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') return usage(argv[i]);
    }
    return usage(nullptr);
}
