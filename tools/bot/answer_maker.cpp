// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/bot/answer_maker.h"

#include "arith/answer24.h"
#include "arith/js.h"
#include "swap/messages.h"

namespace bot {
namespace {

// The solver's text, or empty when the deal has no answer (or cannot be a real deal).
std::string solve(const DealNumbers& deal) {
    if (!deal.valid()) return {};
    const float ok[4] = {static_cast<float>(deal.num[0]), static_cast<float>(deal.num[1]),
                         static_cast<float>(deal.num[2]), static_cast<float>(deal.num[3])};
    char f[64] = {};
    if (answer24(ok, f) != 1) return {};
    return f;
}

std::string answer_body(const std::string& expression) {
    return messages::answer(expression.c_str()).text;
}

std::string joined(const DealNumbers& d, const char* op1, const char* op2, const char* op3) {
    return std::to_string(d.num[0]) + op1 + std::to_string(d.num[1]) + op2 +
           std::to_string(d.num[2]) + op3 + std::to_string(d.num[3]);
}

}  // namespace

bool DealNumbers::valid() const {
    for (int n : num)
        if (n < 1 || n > 13) return false;
    return true;
}

std::string right_answer(const DealNumbers& deal) {
    const std::string text = solve(deal);
    return text.empty() ? messages::no_answer_claim().text : answer_body(text);
}

std::string wrong_answer(const DealNumbers& deal, uint32_t pick) {
    const bool solvable = !solve(deal).empty();
    switch (pick % 4) {
        case 0:
            if (solvable) return messages::no_answer_claim().text;
            [[fallthrough]];
        case 1: {
            // Sum and product of four numbers from 1 to 13 are never both 24.
            for (const std::string& e :
                 {joined(deal, "+", "+", "+"), joined(deal, "*", "*", "*")}) {
                float value = 0;
                if (Js(e.c_str(), &value) == 0 && value != 24.0f) return answer_body(e);
            }
            [[fallthrough]];
        }
        case 2:
            // Three of the four numbers: the number check fails whatever the value.
            return answer_body(std::to_string(deal.num[0]) + "+" + std::to_string(deal.num[1]) +
                               "*" + std::to_string(deal.num[2]));
        default:
            return answer_body("(" + std::to_string(deal.num[0]) + "+" +
                               std::to_string(deal.num[1]) + "*");
    }
}

}  // namespace bot
