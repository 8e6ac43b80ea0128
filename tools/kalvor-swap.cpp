// SPDX-License-Identifier: GPL-2.0-or-later
// kalvor-swap: the operator's view of a swap file.
//   dump [FILE]          every record: OFFSET<TAB>SENDER<TAB>RECIPIENT<TAB>BODY
//   send FROM TO BODY    appends one record, as the programs do
//   follow LIST          from the current end on, every record for LIST: SENDER<TAB>BODY
// in the game directory: --dir DIR, else $KALVOR_DIR, else the current one.
// Bytes outside 32..126, and the backslash, are written as \xHH.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include "platform/command_line.h"
#include "platform/pc/ticks.h"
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
    "Usage: kalvor-swap [--dir DIR] dump [FILE] | send FROM TO BODY | follow LIST\n"
    "The operator's view of a swap file (kalvor.swp in the game directory).\n"
    "\n"
    "  dump [FILE]         every record: OFFSET, SENDER, RECIPIENT, BODY, by tabs\n"
    "                      (FILE as named from where the tool is started)\n"
    "  send FROM TO BODY   appends one record, as the game's programs do\n"
    "  follow LIST         from the end on, every record for the names in LIST\n"
    "                      (separated by commas): SENDER, BODY; until SIGINT or SIGTERM\n"
    "  --dir DIR           the game directory (default: $KALVOR_DIR, else the current\n"
    "                      directory)\n"
    "  --help              this text\n"
    "  --version           the version\n"
    "\n"
    "Bytes outside 32..126, and the backslash, are written as \\xHH.\n";

int refuse(const char* why) {
    std::fprintf(stderr, "kalvor-swap: %s (see kalvor-swap --help).\n", why);
    return 2;
}

int usage(const char* word) {
    if (word != nullptr && word[0] == '-') {
        std::fprintf(stderr, "kalvor-swap: unknown option '%s' (see kalvor-swap --help).\n", word);
    } else {
        std::fputs(
            "kalvor-swap: give dump [FILE], send FROM TO BODY or follow LIST "
            "(see kalvor-swap --help).\n",
            stderr);
    }
    return 2;
}

// The game's own file is read as the game reads it: never through a link planted in the
// directory, never waiting on a FIFO, only a regular file with no other name. A file named on
// the command line is the operator's to choose.
int dump(const char* path, bool own_file) {
    const int fd =
        open(path, O_RDONLY | O_CLOEXEC | (own_file ? O_NOFOLLOW | O_NONBLOCK | O_NOCTTY : 0));
    if (fd < 0) {
        if (own_file && errno == ELOOP) {
            std::fprintf(stderr,
                         "kalvor-swap: %s is a symbolic link; the game will not read "
                         "through it\n",
                         path);
        } else {
            std::fprintf(stderr, "kalvor-swap: cannot read %s: %s\n", path, std::strerror(errno));
        }
        return 1;
    }
    struct stat st;
    const char* refused = nullptr;
    if (own_file && fstat(fd, &st) == 0) {
        if (!S_ISREG(st.st_mode)) refused = "is not a regular file";
        if (S_ISREG(st.st_mode) && st.st_nlink > 1) {
            refused = "has other hard links; the game will not read it";
        }
    }
    if (refused != nullptr) {
        std::fprintf(stderr, "kalvor-swap: %s %s\n", path, refused);
        close(fd);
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
    const double poll_seconds = ticks::kPoll / ticks::kTimerRate;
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
    // The command and its arguments; --dir may come anywhere but among the arguments of send
    // and follow, which are taken as they are (a body may well begin with "--").
    std::vector<std::string> words;
    std::string dir_option;
    size_t verbatim = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (verbatim > 0) {
            words.push_back(a);
            --verbatim;
            continue;
        }
        if (a == "--help" || a == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (a == "--version") {
            std::fputs(platform::version_line("kalvor-swap").c_str(), stdout);
            return 0;
        }
        if (a == "--dir" || a.rfind("--dir=", 0) == 0) {
            if (a == "--dir" && i + 1 >= argc) return refuse("--dir needs a directory");
            dir_option = a == "--dir" ? argv[++i] : a.substr(6);
            if (dir_option.empty()) return refuse("--dir needs a directory");
            continue;
        }
        if (a.size() > 1 && a[0] == '-') return usage(a.c_str());
        words.push_back(a);
        if (words.size() == 1) verbatim = a == "send" ? 3 : a == "follow" ? 1 : 0;
    }
    const std::string cmd = words.empty() ? "" : words[0];
    const bool dump_ok = cmd == "dump" && words.size() <= 2;
    if (!dump_ok && !(cmd == "send" && words.size() == 4) &&
        !(cmd == "follow" && words.size() == 2)) {
        return usage(nullptr);
    }

    // A FILE to dump is the operator's, named from where the tool was started.
    std::string file = dump_ok && words.size() == 2 ? words[1] : "";
    if (!file.empty() && file[0] != '/') {
        std::error_code failed;
        const std::filesystem::path here = std::filesystem::current_path(failed);
        if (!failed) file = (here / file).string();
    }
    const std::string directory = platform::chosen_directory(dir_option, std::getenv("KALVOR_DIR"));
    std::string error;
    if (!platform::enter_game_directory("kalvor-swap", directory, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    if (dump_ok) return file.empty() ? dump(kSwapFileName, true) : dump(file.c_str(), false);
    if (cmd == "send") {
        Send(words[1].c_str(), words[2].c_str(), words[3].c_str());
        Swp_flush();  // a record that waits for a passing error goes out before the tool ends
        return 0;
    }
    return follow(words[1].c_str());
}
