// SPDX-License-Identifier: GPL-2.0-or-later
// Swp_wrong and its hooks, for every build: the words, the reason, then the build's own end
// (swap/program_end.h).
#include <cstdio>

#include "swap/failure.h"
#include "swap/program_end.h"
#include "swap/swap.h"

namespace {

void (*wrong_hook)() = nullptr;
void (*farewell_hook)(const char*) = nullptr;
int exit_code = 0;
char reason[1024];

}  // namespace

namespace swap_detail {

void set_reason(const char* sentence) { std::snprintf(reason, sizeof reason, "%s", sentence); }

}  // namespace swap_detail

const char* Swp_reason() { return reason; }

void Swp_sethook(void (*hook)()) { wrong_hook = hook; }
void Swp_setfarewell(void (*farewell)(const char* reason)) { farewell_hook = farewell; }
void Swp_setexitcode(int code) { exit_code = code; }

void Swp_wrong() {
    // Each hook runs once only, even if it ends up here again.
    void (*hook)() = wrong_hook;
    wrong_hook = nullptr;
    if (hook) hook();
    std::fputs(swap_detail::kWrongWords, stdout);
    std::fflush(stdout);
    if (reason[0] != 0) std::fprintf(stderr, "%s: %s\n", swap_detail::program_name(), reason);
    void (*farewell)(const char*) = farewell_hook;
    farewell_hook = nullptr;
    if (farewell) farewell(reason);
    swap_detail::end_program(exit_code, reason);
}
