// The fuzz targets that go through the swap file play in a scratch directory of their own,
// removed when the run ends, and turn the swap library's fatal error into a crash.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

#include "swap/swap.h"

inline void enter_scratch_game_dir(const char* prefix, void (*on_swap_wrong)()) {
    static std::string dir;
    dir = std::string("/tmp/") + prefix + ".XXXXXX";
    if (!mkdtemp(dir.data()) || chdir(dir.c_str()) != 0) std::abort();
    std::atexit([] {
        std::remove((dir + "/" + kSwapFileName).c_str());
        rmdir(dir.c_str());
    });
    Swp_sethook(on_swap_wrong);
}
