// SPDX-License-Identifier: GPL-2.0-or-later
// poll_cost: what one poll of the server costs when N records wait for it, in the swap file of
// the current directory (a local disk, or a network mount such as sshfs). The server's own game
// code handles them, on a fake machine whose clock stands still, so that nothing cuts the poll
// short: for each N, ROUNDS times, N players' records are appended (half roll-call answers, half
// answers, as a full room sends them at a deal's start and through it), then one poll reads and
// judges them all and writes every reply.
//
//   poll_cost [ROUNDS]     (default 20; the table of 200 players is made up in memory)
//
// Prints, for N = 10, 50 and 200: the poll's time (median and most) and the time per record, and
// how many ticks (55 ms) that is; and, for comparison, one open, one read and one close of the
// same bytes the poll read, through the same directory: what a poll cannot do in less. Leaves its
// records in kalvor.swp: run it in a scratch directory.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bench/full_table.h"
#include "platform/fake/fake_server_machine.h"
#include "platform/pc/ticks.h"
#include "server/server.h"
#include "swap/swap.h"

namespace {

using Clock = std::chrono::steady_clock;

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// One open, one read of the bytes from `from` to `to` and one close of the swap file: how long,
// or a negative time when the file would not give them.
double open_and_read(int64_t from, int64_t to) {
    std::vector<char> bytes(static_cast<size_t>(to - from));
    const auto t0 = Clock::now();
    const int fd = open("kalvor.swp", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1;
    const ssize_t got = pread(fd, bytes.data(), bytes.size(), from);
    close(fd);
    const double took = ms(Clock::now() - t0);
    return got == static_cast<ssize_t>(bytes.size()) ? took : -1;
}

int64_t file_size() {
    struct stat st = {};
    return stat("kalvor.swp", &st) == 0 ? st.st_size : -1;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 20;
    if (rounds < 1) {
        std::fprintf(stderr, "usage: poll_cost [ROUNDS]\n");
        return 2;
    }
    platform::FakeServerMachine machine;
    kalvor_server::Server server(machine);
    bench::seat_full_table(server);
    server.filepoint = GetEnd();
    constexpr double kTickMs = 1000.0 / ticks::kTimerRate;

    std::printf("poll_cost: %d rounds each, records for SERVER handled by the server's own code\n",
                rounds);
    for (int n : {10, 50, 200}) {
        std::vector<double> polls, reads;
        for (int r = 0; r < rounds; ++r) {
            const int64_t from = server.filepoint;
            for (int i = 0; i < n; ++i) {
                const std::string name = bench::player_name(i % kalvor_server::kMaxPlayers);
                // Right and wrong answers alike go through the evaluator and the number check.
                Send(name.c_str(), "SERVER",
                     i % 2 == 0 ? "e" : (i % 4 == 1 ? "fj5*(5-1/5)" : "fj5+5+5+1"));
            }
            Swp_flush(10000);  // the records are in the file before the poll is timed
            const int64_t to = file_size();
            const auto t0 = Clock::now();
            const int handled = server.receivewaiting();
            Swp_flush(
                10000);  // and the replies, which the poll may leave to the swap file's thread
            polls.push_back(ms(Clock::now() - t0));
            if (handled != n) {
                std::fprintf(stderr, "poll_cost: a poll handled %d of %d records\n", handled, n);
                return 1;
            }
            reads.push_back(open_and_read(from, to));
            if (reads.back() < 0) {
                std::fprintf(stderr, "poll_cost: the %lld bytes the poll read could not be read\n",
                             static_cast<long long>(to - from));
                return 1;
            }
            machine.idle();  // the fake clock's guard against a spinning loop
        }
        std::sort(polls.begin(), polls.end());
        std::sort(reads.begin(), reads.end());
        const double median = polls[polls.size() / 2];
        const double read = reads[reads.size() / 2];
        std::printf(
            "  %3d records: poll median %8.3f ms, most %8.3f ms; %6.3f ms a record; "
            "median %.2f ticks; one open+read of its bytes median %7.3f ms (poll %.1fx)\n",
            n, median, polls.back(), median / n, median / kTickMs, read,
            read > 0 ? median / read : 0.0);
    }
    return 0;
}
