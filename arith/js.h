// SPDX-License-Identifier: GPL-2.0-or-later
// The expression evaluator: the value of an answer text in exact IEEE single precision.
#pragma once

#include <cstdint>

// Returns 0 for a valid expression, -1 for an error; value is written in both cases.
int16_t Js(const char* str, float* value);
