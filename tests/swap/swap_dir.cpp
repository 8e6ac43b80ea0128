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

ChildOutcome RunInChild(const std::function<void()>& body) {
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
    ChildOutcome outcome;
    char buf[256];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0) outcome.out.append(buf, static_cast<size_t>(n));
    close(fds[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (WIFEXITED(status)) outcome.exit_code = WEXITSTATUS(status);
    return outcome;
}

void SwapDirTest::SetUp() {
    old_dir_ = std::filesystem::current_path();
    std::string templ = (std::filesystem::temp_directory_path() / "kalvor-swap-XXXXXX").string();
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    dir_ = templ;
    std::filesystem::current_path(dir_);
}

void SwapDirTest::TearDown() {
    std::filesystem::current_path(old_dir_);
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
}
