// SPDX-License-Identifier: GPL-2.0-or-later
// The answer bodies a player sends for a deal: the solver's right one, or a wrong one.
#pragma once

#include <cstdint>
#include <string>

namespace bot {

// A deal as the broadcast gave it; a forged broadcast may carry numbers outside 1..13.
struct DealNumbers {
    int num[4] = {0, 0, 0, 0};
    bool valid() const;
};

// "fj" and the solver's expression, or "fi" (No Answer) when the deal has none.
std::string right_answer(const DealNumbers& deal);

// A body the server must judge wrong. `pick` chooses the kind: a value that is not 24, an
// expression without all four numbers, a broken expression, or "fi" for a deal that has an answer.
std::string wrong_answer(const DealNumbers& deal, uint32_t pick);

}  // namespace bot
