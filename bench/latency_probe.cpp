// SPDX-License-Identifier: GPL-2.0-or-later
// latency_probe: how long a record takes from its Send to the poll of a reader that sees it, in a
// game that is running in the current directory. A reader polls kalvor.swp as the game's programs
// do, on the real tick clock every 10 ticks, reading all waiting records for the name "LATENCY";
// a second thread sends COUNT records to that name at random moments, each carrying the moment
// its Send began. Nobody else reads "LATENCY", so the probe changes nothing in the game.
//
//   latency_probe [COUNT [SECONDS]]   (defaults: 60 records over 60 seconds)
//
// SIGINT or SIGTERM ends it early, with the summary of what it has seen.
// Prints one summary line: records seen, and the delay from the start of Send to the end of the
// poll that returned it (min, median, 90th, 99th percentile, max, mean), the Send's own time, and
// how long one poll took (mean, max) while it read through everybody's records.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "platform/pc/clock.h"
#include "swap/swap.h"

namespace {

using Clock = std::chrono::steady_clock;

volatile std::sig_atomic_t stop_requested = 0;
void request_stop(int) { stop_requested = 1; }

int64_t now_ns() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch())
        .count();
}

double ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

double percentile(const std::vector<int64_t>& sorted, double p) {
    if (sorted.empty()) return 0;
    const size_t k = std::min(sorted.size() - 1, static_cast<size_t>(p * sorted.size()));
    return ms(sorted[k]);
}

}  // namespace

int main(int argc, char** argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 60;
    const double seconds = argc > 2 ? std::atof(argv[2]) : 60.0;
    if (count < 1 || seconds <= 0) {
        std::fputs("usage: latency_probe [COUNT [SECONDS]]\n", stderr);
        return 2;
    }

    std::signal(SIGINT, request_stop);
    std::signal(SIGTERM, request_stop);
    platform::TickClock clock;
    int64_t filepoint = GetEnd();
    std::atomic<int> sent{0};
    std::atomic<int64_t> send_ns_total{0};
    std::atomic<bool> sender_done{false};

    std::thread sender([&] {
        // Moments spread evenly at random over the span, so that they fall anywhere between polls.
        std::mt19937 rng(static_cast<uint32_t>(now_ns()));
        std::uniform_real_distribution<double> gap(0.5, 1.5);
        const double mean_gap = seconds / count;
        for (int k = 0; k < count && !stop_requested; ++k) {
            const auto at = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                               std::chrono::duration<double>(gap(rng) * mean_gap));
            while (!stop_requested && Clock::now() < at)
                std::this_thread::sleep_for(
                    std::min<Clock::duration>(at - Clock::now(), std::chrono::milliseconds(100)));
            if (stop_requested) break;
            const int64_t t0 = now_ns();
            const std::string body = "z" + std::to_string(t0);
            Send("LATENCY", "LATENCY", body.c_str());
            send_ns_total += now_ns() - t0;
            ++sent;
        }
        sender_done = true;
    });

    std::vector<int64_t> delays;
    int64_t poll_ns_total = 0, poll_ns_max = 0, polls = 0;
    int32_t nextreceivetime = 0;
    char from[11], message[101];
    bool last_poll = false;  // after a stop, one more poll sees what was sent before it
    // Until every record sent has been seen, or one poll after a stop.
    while (!(sender_done && static_cast<int>(delays.size()) >= sent.load())) {
        std::this_thread::sleep_until(clock.time_of_tick(nextreceivetime));
        const int64_t p0 = now_ns();
        std::vector<int64_t> stamps;
        while (Receive(from, "LATENCY", message, &filepoint) == 1) {
            if (message[0] == 'z') stamps.push_back(std::atoll(message + 1));
        }
        const int64_t p1 = now_ns();
        for (int64_t s : stamps) delays.push_back(p1 - s);
        poll_ns_total += p1 - p0;
        poll_ns_max = std::max(poll_ns_max, p1 - p0);
        ++polls;
        nextreceivetime =
            clock.ticks() + 10;  // from the tick read after the work, as the game does
        if (last_poll) break;
        last_poll = stop_requested;
    }
    sender.join();

    std::sort(delays.begin(), delays.end());
    double mean = 0;
    for (int64_t d : delays) mean += ms(d);
    if (!delays.empty()) mean /= static_cast<double>(delays.size());
    std::printf(
        "send-to-poll: %zu of %d records seen; delay ms min %.1f median %.1f p90 %.1f p99 %.1f "
        "max %.1f mean %.1f; Send %.3f ms; poll %.3f ms mean, %.3f ms max over %lld polls\n",
        delays.size(), sent.load(), delays.empty() ? 0.0 : ms(delays.front()),
        percentile(delays, 0.5), percentile(delays, 0.9), percentile(delays, 0.99),
        delays.empty() ? 0.0 : ms(delays.back()), mean, sent ? ms(send_ns_total / sent) : 0.0,
        polls ? ms(poll_ns_total / polls) : 0.0, ms(poll_ns_max), static_cast<long long>(polls));
    return static_cast<int>(delays.size()) == sent.load() ? 0 : 1;
}
