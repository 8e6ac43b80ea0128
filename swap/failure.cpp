// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/failure.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

#include "swap/swap.h"

namespace {

thread_local bool failing_by_throw = false;

// The swap file's name as the user would look for it: from the root.
void full_name(char* out, size_t size) {
    char dir[768];
    if (kSwapFileName[0] == '/' || getcwd(dir, sizeof dir) == nullptr) {
        std::snprintf(out, size, "%s", kSwapFileName);
    } else {
        std::snprintf(out, size, "%s%s%s", dir, dir[std::strlen(dir) - 1] == '/' ? "" : "/",
                      kSwapFileName);
    }
}

}  // namespace

namespace swap_detail {

namespace {

[[noreturn]] void end_with_reason(char* reason) {
    // A name from a file anybody can write goes to a terminal: no control bytes.
    for (char* p = reason; *p; ++p) {
        const auto b = static_cast<unsigned char>(*p);
        if (b < 32 || b == 127) *p = '?';
    }
    set_reason(reason);
    if (failing_by_throw) throw FailureOnWorker{};
    Swp_wrong();
}

}  // namespace

void fail(const char* doing, const char* why) {
    char name[800];
    full_name(name, sizeof name);
    char reason[1024];
    std::snprintf(reason, sizeof reason, "cannot %s %s: %s", doing, name, why);
    end_with_reason(reason);
}

void fail_with(const char* doing, int err) { fail(doing, std::strerror(err)); }

void fail_found(const char* found) {
    char name[800];
    full_name(name, sizeof name);
    char reason[1024];
    std::snprintf(reason, sizeof reason, "%s %s", name, found);
    end_with_reason(reason);
}

void set_failing_by_throw(bool on) { failing_by_throw = on; }

}  // namespace swap_detail
