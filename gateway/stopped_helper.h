// SPDX-License-Identifier: GPL-2.0-or-later
// Whether the gateway's swap-file helper (its child kalvor-swap-io) is stopped (SIGSTOP, state T
// in /proc). A stopped helper never answers, yet a SIGKILL ends it at once, as it does not one
// stuck in a call on a hung share: only a stopped one is replaced after the ride-out bound, so
// that a share that answers late never sees a record written twice. One held by a debugger
// (state t) is the debugger's.
#pragma once

#include <sys/types.h>

namespace gateway {

// True when a child of `parent` named kalvor-swap-io is stopped.
bool swap_helper_stopped(pid_t parent);

}  // namespace gateway
