// SPDX-License-Identifier: GPL-2.0-or-later
// Exact rational arithmetic for checking the solver: which sets of four numbers make 24 with
// no rounding at all, and what an answer text is worth exactly.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

struct Fraction {
    int64_t num = 0;
    int64_t den = 1;  // always positive, and the fraction in lowest terms
    bool operator==(const Fraction&) const = default;
};

// Every way of combining the four numbers with + - * / and parentheses, each used once.
bool makes24exactly(const std::array<int, 4>& numbers);

struct ExactValue {
    Fraction value;
    std::vector<int> numbers;  // the numbers written in the text, in the order written
};

// Reads digits, + - * / and parentheses with the usual priorities; nothing if the text is not
// such an expression or divides by zero.
std::optional<ExactValue> evaluateexactly(const std::string& text);
