// SPDX-License-Identifier: GPL-2.0-or-later
// burst_sender TAG COUNT: appends COUNT chat lines to ALL from one process, one right after
// another, as a server sends a poll's replies (through one kept descriptor), in the current
// directory. For the many-writers tests on network file systems.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "swap/swap.h"

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fputs("usage: burst_sender TAG COUNT\n", stderr);
        return 2;
    }
    Swp_setexitcode(1);
    const int count = std::atoi(argv[2]);
    for (int i = 1; i <= count; ++i) {
        const std::string from = std::string(argv[1]) + std::to_string(i);
        const std::string body = "sburst line " + std::to_string(i) + " from " + argv[1];
        Send(from.c_str(), "ALL", body.c_str());
    }
    Swp_flush();
    return 0;
}
