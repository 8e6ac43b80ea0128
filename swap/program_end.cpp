// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/program_end.h"

#include <cerrno>
#include <cstdlib>

namespace swap_detail {

// Ends the process through std::exit, so stdio buffers are flushed and atexit handlers run; the
// reason goes unused.
const char kWrongWords[] = "Swap File Wrong.\a\n";

const char* program_name() { return program_invocation_short_name; }

void end_program(int code, const char*) { std::exit(code); }

}  // namespace swap_detail
