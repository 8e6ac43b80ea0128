// SPDX-License-Identifier: GPL-2.0-or-later
// idle_poll: a reader that finds nothing new, polling the swap file of the current directory
// every 10 ticks (as the server and the player's program do) for SECONDS seconds, so that what an
// idle poll costs on a network mount can be counted from outside (bench/net_room.py counts the
// sshfs requests it makes). Prints the polls made.
//
//   idle_poll [SECONDS]     (default 10)
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "platform/pc/ticks.h"
#include "swap/swap.h"

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::atoi(argv[1]) : 10;
    const auto poll_every = std::chrono::microseconds(ticks::kPoll * ticks::kTimerCyclesPerTick *
                                                      1'000'000 / ticks::kTimerCyclesPerSecond);
    int64_t place = GetEnd();
    char from[11], message[101];
    // The first look opens the file: the polls counted are the ones after it.
    Receive(from, "nobody", message, &place);
    std::printf("ready\n");
    std::fflush(stdout);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    int polls = 0;
    auto next = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < until) {
        next += poll_every;
        std::this_thread::sleep_until(next);
        while (Receive(from, "nobody", message, &place) == 1) {
        }
        ++polls;
    }
    std::printf("polls %d\n", polls);
    return 0;
}
