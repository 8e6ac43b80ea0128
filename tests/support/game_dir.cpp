// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/game_dir.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "swap/swap.h"

namespace testsupport {

namespace {
// The swap library ends the process with exit code 0 on a fatal error, which would look like
// success: make it a crash the test run cannot miss.
void fatal_swap_error() {
    std::fputs("Swap File Wrong. in a test\n", stderr);
    std::abort();
}
}  // namespace

void InGameDir::SetUp() {
    Swp_sethook(fatal_swap_error);
    InTempDir::SetUp();
}

std::vector<SwapRecord> read_records(int64_t& offset) {
    std::ifstream in(kSwapFileName, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<SwapRecord> out;
    size_t pos = static_cast<size_t>(offset);
    for (;;) {
        const size_t start = bytes.find('\x01', pos);
        if (start == std::string::npos) break;
        const size_t s = bytes.find('\x03', start);
        const size_t t = bytes.find('\x04', start);
        const size_t e = bytes.find('\x05', start);
        if (e == std::string::npos) break;  // still being written
        out.push_back({bytes.substr(start + 2, s - start - 2), bytes.substr(s + 1, t - s - 1),
                       bytes.substr(t + 1, e - t - 1)});
        pos = e + 1;
    }
    offset = static_cast<int64_t>(pos);
    return out;
}

}  // namespace testsupport
