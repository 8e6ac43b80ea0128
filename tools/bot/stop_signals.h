// SPDX-License-Identifier: GPL-2.0-or-later
// SIGINT, SIGTERM and SIGHUP ask kalvor-bot to stop; between its steps it sleeps until a
// moment or until such a signal, whichever comes first.
#pragma once

#include <chrono>

namespace bot {

// Blocks the stop signals everywhere but inside wait_until, so a signal never lands in the
// middle of a write to the swap file.
void install_stop_signals();
// True once a stop signal came. A signal still waiting, blocked, because the bot has not slept
// since it came (a room running behind) counts as come: it is taken here.
bool stop_requested();
void wait_until(std::chrono::steady_clock::time_point when);

}  // namespace bot
