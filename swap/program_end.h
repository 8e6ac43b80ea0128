// SPDX-License-Identifier: GPL-2.0-or-later
// How a build ends its program once Swp_wrong (swap/wrong.cpp) has given its words: a program
// on this machine exits; the page in a browser tells its script and sleeps for good.
#pragma once

namespace swap_detail {

// The game's own words on standard output.
extern const char kWrongWords[];
// The name before the reason on standard error.
const char* program_name();
[[noreturn]] void end_program(int code, const char* reason);

}  // namespace swap_detail
