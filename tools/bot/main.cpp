// SPDX-License-Identifier: GPL-2.0-or-later
// kalvor-bot: players without a window, for a lone player to practise against and for load.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <string>
#include <vector>

#include "platform/command_line.h"
#include "platform/pc/clock.h"
#include "swap/read_window.h"
#include "swap/swap.h"
#include "tools/bot/bot_options.h"
#include "tools/bot/bot_room.h"
#include "tools/bot/stop_signals.h"

int main(int argc, char** argv) {
    const auto time_seed =
        static_cast<uint32_t>(std::chrono::system_clock::now().time_since_epoch().count());
    const bot::ParsedOptions opts =
        bot::parse_options(std::vector<std::string>(argv + 1, argv + argc), time_seed);
    if (!opts.settings) {
        std::fputs(opts.message.c_str(), opts.ok ? stdout : stderr);
        return opts.ok ? 0 : 2;
    }
    const std::string directory =
        platform::chosen_directory(opts.directory, std::getenv("KALVOR_DIR"));
    std::string error;
    if (!platform::enter_game_directory("kalvor-bot", directory, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }

    Swp_setexitcode(1);  // a tool, not the game: a broken swap file is a failure
    // Many players poll the file in one process, each from a place of its own: one read to the
    // end serves all of them for a while, so that twenty players at a 30 ms round trip cost the
    // share a read or two a poll instead of twenty, and none falls behind.
    swap_detail::share_reads(400'000'000);
    bot::install_stop_signals();
    platform::TickClock clock;
    bot::BotRoom room(clock, *opts.settings, std::cout);
    while (!bot::stop_requested()) {
        // A pass that runs late asks after every player whether to stop.
        const int32_t next = room.run_due(bot::stop_requested);
        bot::wait_until(clock.time_of_tick(next));
    }
    room.finish();
    Swp_flush(500);  // asked to stop: a share that does not answer is not waited out
    return 0;
}
