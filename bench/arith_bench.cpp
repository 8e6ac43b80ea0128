// SPDX-License-Identifier: GPL-2.0-or-later
// The server solves every deal it draws (redrawing when unsolvable is not allowed) and
// evaluates every answer it judges: how long each takes.
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "arith/answer24.h"
#include "arith/js.h"

namespace {

// All 28,561 ordered deals of 1..13 per iteration; items are deals.
void BM_SolveEveryDeal(benchmark::State& state) {
    int solvable = 0;
    for (auto _ : state) {
        solvable = 0;
        for (int a = 1; a <= 13; ++a)
            for (int b = 1; b <= 13; ++b)
                for (int c = 1; c <= 13; ++c)
                    for (int d = 1; d <= 13; ++d) {
                        const float ok[4] = {float(a), float(b), float(c), float(d)};
                        char f[100];
                        solvable += answer24(ok, f);
                        benchmark::DoNotOptimize(f);
                    }
    }
    state.SetItemsProcessed(state.iterations() * 13 * 13 * 13 * 13);
    state.counters["solvable"] = solvable;
}
BENCHMARK(BM_SolveEveryDeal)->Unit(benchmark::kMillisecond);

// The deal with no answer costs the whole search: 24 orderings of 208 candidates.
void BM_SolveUnsolvable(benchmark::State& state) {
    const float ok[4] = {3, 3, 8, 8};
    for (auto _ : state) {
        char f[100];
        benchmark::DoNotOptimize(answer24(ok, f));
    }
}
BENCHMARK(BM_SolveUnsolvable);

void evaluate(benchmark::State& state, const std::vector<std::string>& texts) {
    for (auto _ : state) {
        for (const std::string& t : texts) {
            float value;
            benchmark::DoNotOptimize(Js(t.c_str(), &value));
            benchmark::DoNotOptimize(value);
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(texts.size()));
}

// Answers as players type them, and as the solver writes them.
void BM_JsTypicalAnswers(benchmark::State& state) {
    evaluate(state, {"6*(5-1)", "10*2+4", "(1+2)*(3+5)", "(((1+2)+3)*4)", "(12/(3-(5/2)))",
                     "8/(3-8/3)", "(8/7)*(8+13)", "13+12-11+10", "((5-1/5)*5)", "4*3*2*1", "12*2",
                     "(13-1)*(3-1)", "1+2+", "9*(7-1)/2-3"});
}
BENCHMARK(BM_JsTypicalAnswers);

// The slowest texts a player can send: 300 characters of nesting, of one long sum, of digits.
void BM_JsHostileAnswers(benchmark::State& state) {
    std::string sum = "1";
    while (sum.size() + 2 <= 300) sum += "+1";
    std::string right = "1";
    while (right.size() + 4 <= 300) right = "1-(" + right + ")";
    evaluate(state, {std::string(150, '(') + std::string(150, ')'),
                     std::string(149, '(') + "2" + std::string(149, ')'), sum, right,
                     std::string(300, '9'), "0." + std::string(298, '1')});
}
BENCHMARK(BM_JsHostileAnswers);

}  // namespace

BENCHMARK_MAIN();
