// SPDX-License-Identifier: GPL-2.0-or-later
// The inputs a fuzz target ran last, in order, kept where a failure cannot lose them: a file
// mapped into memory (named by KALVOR_FUZZ_HISTORY; nothing is kept without it), whole even when
// the process dies of a sanitizer's report or a signal. Every target starts each input from a
// fresh state, so that its last input replays alone; should something leak from one input into
// the next after all, run.sh unpacks the sequence and replays it in order (unpack_history.py).
#pragma once

#include <cstddef>
#include <cstdint>

namespace fuzz_history {

// Notes the input about to run; the first call opens the file. One process a file.
void add(const uint8_t* data, size_t size);

}  // namespace fuzz_history
