// SPDX-License-Identifier: GPL-2.0-or-later
// What a test does to the game directory behind a program's back, for the tests that compare a
// program with and without the watch on the directory (swap/change_watch.h).
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "swap/change_watch.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

// The swap file's bytes as they stand.
std::string file_bytes();
// Cut to half its length.
void cut_the_file();
// A fresh file holding `bytes` takes the swap file's place.
void replace_the_file(const std::string& bytes);
// Many notices at once, of two other names by turns so that none merges with the one before:
// more than the kernel queues, so that a watch on the directory overflows.
void flood_the_directory();

// The first place where two runs' looks at every tick differ; their common length when none
// does and they are as long.
template <class T>
size_t first_difference(const std::vector<T>& a, const std::vector<T>& b) {
    size_t i = 0;
    while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
    return i;
}

// Every scenario played by `play(scenario, watched)` once without the watch and once with it,
// each in a fresh directory of its own; `compare(plain, lean)` checks they came out the same,
// the swap file's bytes at the end too (put in `file`), and the watched run slept less.
template <class Scenarios, class Play, class Compare>
void without_and_with_the_watch(const Scenarios& scenarios, Play play, Compare compare) {
    for (const auto& scenario : scenarios) {
        SCOPED_TRACE(scenario.name);
        decltype(play(scenario, false)) runs[2];
        for (const bool watched : {false, true}) {
            const TempDir dir("kalvor-unwoken");
            if (watched && !Swp_watch()) ADD_FAILURE() << "no watch on a directory on a local disk";
            runs[watched] = play(scenario, watched);
            runs[watched].file = file_bytes();
            Swp_unwatch();
        }
        compare(runs[0], runs[1]);
        EXPECT_EQ(runs[1].file, runs[0].file);
        EXPECT_LT(runs[1].sleeps, runs[0].sleeps);
    }
}

}  // namespace testsupport
