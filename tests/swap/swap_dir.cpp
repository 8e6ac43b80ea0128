#include "swap_dir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include <sys/wait.h>
#include <unistd.h>

#include "swap/swap.h"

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
    std::fflush(stdout);
    int fds[2];
    if (pipe(fds) != 0) return {};
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        close(fds[1]);
        body();
        std::fflush(stdout);
        _exit(99);  // the body was meant not to come back
    }
    close(fds[1]);
    return {pid, fds[0]};
}

ChildOutcome Finish(Child child) {
    ChildOutcome outcome;
    if (child.pid < 0) return outcome;
    char buf[256];
    ssize_t n;
    while ((n = read(child.out, buf, sizeof buf)) > 0) outcome.out.append(buf, static_cast<size_t>(n));
    close(child.out);
    int status = 0;
    waitpid(child.pid, &status, 0);
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    return outcome;
}
