// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap_dir.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include "swap/swap.h"

// Builds swap-file bytes by hand, reads and writes the file directly, and runs code in forked
// children whose output and exit code come back to the test. The swap file is named relative to
// the working directory, so that directory decides which file is touched. Each StartChild needs a
// Finish, which drains both pipes before it reaps the process. The lock holder and the vanished
// directory set up the trouble that swap-file code has to cope with.
std::string Record(const std::string& from, const std::string& to, const std::string& body) {
    return "\x01\x02" + from + "\x03" + to + "\x04" + body + "\x05";
}

std::string ReadSwapFile() {
    std::ifstream in(kSwapFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void WriteSwapFile(const std::string& bytes) {
    std::ofstream(kSwapFileName, std::ios::binary | std::ios::trunc) << bytes;
}

void AppendSwapFile(const std::string& bytes) {
    std::ofstream(kSwapFileName, std::ios::binary | std::ios::app) << bytes;
}

Child StartChild(const std::function<void()>& body) {
    // Text still in the stdio buffers at the fork would be copied into the child and come out of
    // its pipe as if the body had printed it.
    std::fflush(stdout);
    std::fflush(stderr);
    int out[2], err[2];
    if (pipe(out) != 0) return {};
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return {};
    }
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(out[1], 1);
        dup2(err[1], 2);
        for (int fd : {out[0], out[1], err[0], err[1]}) close(fd);
        body();
        // _exit does not flush stdio, so without this the last thing a returning body printed
        // would be lost.
        std::fflush(stdout);
        _exit(99);  // the body was meant not to come back
    }
    // While the parent holds a write end the pipes never reach end of file, and Finish would poll
    // for ever.
    close(out[1]);
    close(err[1]);
    return {pid, out[0], err[0]};
}

ChildOutcome Finish(Child child) {
    ChildOutcome outcome;
    if (child.pid < 0) return outcome;
    // Both pipes are watched at once: a child that fills one while the parent blocks on the other
    // would never end.
    pollfd fds[2] = {{child.out, POLLIN, 0}, {child.err, POLLIN, 0}};
    std::string* into[2] = {&outcome.out, &outcome.err};
    for (int open_pipes = 2; open_pipes > 0;) {
        if (poll(fds, 2, -1) < 0 && errno != EINTR) break;
        for (int k = 0; k < 2; ++k) {
            if (fds[k].fd < 0 || fds[k].revents == 0) continue;
            char buf[256];
            const ssize_t n = read(fds[k].fd, buf, sizeof buf);
            if (n > 0) {
                into[k]->append(buf, static_cast<size_t>(n));
            } else {
                close(fds[k].fd);
                // poll skips a negative descriptor, so the finished pipe stays quiet while the
                // other is drained.
                fds[k].fd = -1;
                --open_pipes;
            }
        }
    }
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    // Under LeakSanitizer a child forked from a program with threads is told, at its exit, that
    // its parent's swap-file thread could not be suspended (the child has no such thread): that
    // is the sanitizer's, not the program's. A real leak still shows in the exit code.
    const std::string note = " was not suspended. False leaks are possible.\n";
    // The whole line goes, from its start to the end of the note. A line that does not begin with
    // "==" is the program's own text and stays, and the break is needed there because the same
    // note would be found again without end.
    for (size_t at; (at = outcome.err.find(note)) != std::string::npos;) {
        const size_t line = outcome.err.rfind('\n', at);
        const size_t from = line == std::string::npos ? 0 : line + 1;
        if (outcome.err.compare(from, 2, "==") != 0) break;
        outcome.err.erase(from, at + note.size() - from);
    }
    return outcome;
}

std::string FailureSentence(const std::string& doing, const std::string& why) {
    return std::string(program_invocation_short_name) + ": cannot " + doing + " " +
           (std::filesystem::current_path() / kSwapFileName).string() + ": " + why + "\n";
}

std::string FoundSentence(const std::string& found) {
    return std::string(program_invocation_short_name) + ": " +
           std::filesystem::current_path().string() + "/" + kSwapFileName + " " + found + "\n";
}

VanishedDirectory::VanishedDirectory() : home_(std::filesystem::current_path().string()) {
    std::filesystem::create_directory("vanished");
    EXPECT_EQ(chdir("vanished"), 0);
    // Removed by its full path, since the relative name no longer leads there from inside the
    // directory.
    EXPECT_EQ(rmdir((home_ + "/vanished").c_str()), 0);
}

void VanishedDirectory::ComeBack() { EXPECT_EQ(chdir(home_.c_str()), 0); }

pid_t HoldLockForEver() {
    int ready[2];
    if (pipe(ready) != 0) return -1;
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(kSwapFileName, O_WRONLY | O_APPEND);
        // With l_start and l_len zero the lock covers the whole file, however far it grows.
        struct flock fl {};
        fl.l_type = F_WRLCK;
        fl.l_whence = SEEK_SET;
        if (fd < 0 || fcntl(fd, F_SETLK, &fl) != 0) _exit(1);
        (void)!write(ready[1], "x", 1);
        pause();
        _exit(0);
    }
    close(ready[1]);
    char c;
    // The byte arrives only once the lock is held. A child that fails exits without writing, the
    // read then meets end of file, and the caller gets -1.
    const bool held = read(ready[0], &c, 1) == 1;
    close(ready[0]);
    return held ? pid : -1;
}
