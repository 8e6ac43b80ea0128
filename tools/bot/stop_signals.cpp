// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/bot/stop_signals.h"

#include <poll.h>
#include <signal.h>

#include <cerrno>
#include <csignal>
#include <ctime>

namespace bot {
namespace {

volatile std::sig_atomic_t g_stop = 0;
sigset_t g_open_mask;  // the mask inside wait_until: the stop signals let through
sigset_t g_stops;      // the stop signals themselves

void on_stop(int) { g_stop = 1; }

}  // namespace

void install_stop_signals() {
    struct sigaction sa = {};
    sa.sa_handler = on_stop;
    sigemptyset(&sa.sa_mask);
    sigemptyset(&g_stops);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) {
        sigaction(sig, &sa, nullptr);
        sigaddset(&g_stops, sig);
    }
    sigprocmask(SIG_BLOCK, &g_stops, &g_open_mask);
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigdelset(&g_open_mask, sig);
}

bool stop_requested() {
    if (g_stop) return true;
    // A bot that never sleeps never opens the mask: take a waiting stop signal here instead.
    const timespec now = {0, 0};
    if (sigtimedwait(&g_stops, nullptr, &now) > 0) g_stop = 1;
    return g_stop != 0;
}

void wait_until(std::chrono::steady_clock::time_point when) {
    const auto left = when - std::chrono::steady_clock::now();
    if (left <= std::chrono::steady_clock::duration::zero() || g_stop) return;
    const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
    timespec ts;
    ts.tv_sec = static_cast<time_t>(ns / 1000000000);
    ts.tv_nsec = static_cast<long>(ns % 1000000000);
    // ppoll opens the mask and sleeps in one step: a signal sent just before it still wakes it.
    ppoll(nullptr, 0, &ts, &g_open_mask);
}

}  // namespace bot
