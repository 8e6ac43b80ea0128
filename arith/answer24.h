// SPDX-License-Identifier: GPL-2.0-or-later
// The solver: a fixed search, in single precision, for an expression of four numbers that
// makes 24. Its order fixes which text is reported; its rounding which deals count as solvable.
#pragma once

#include <cstdint>

// ok: the four numbers in deal order (nonzero). f: at least 18 bytes. Returns 1 and the text
// in f, or 0 with f untouched.
int16_t answer24(const float ok[4], char* f);
