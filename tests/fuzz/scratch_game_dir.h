// SPDX-License-Identifier: GPL-2.0-or-later
// The fuzz targets that go through the swap file play in a scratch directory of their own,
// removed when the run ends, and turn the swap library's fatal error into a crash.
#pragma once

#include "swap/swap.h"
#include "tests/support/temp_dir.h"

inline void enter_scratch_game_dir(const char* prefix, void (*on_swap_wrong)()) {
    static const testsupport::TempDir dir(prefix);  // goes when the run ends
    Swp_sethook(on_swap_wrong);
}
