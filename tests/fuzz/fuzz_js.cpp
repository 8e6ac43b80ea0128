// SPDX-License-Identifier: GPL-2.0-or-later
// The evaluator on arbitrary text: it never crashes, never reads past the text, always answers
// 0 or -1, and gives the same answer twice.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "arith/js.h"
#include "tests/fuzz/input_history.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_history::add(data, size);
    // A zero byte ends the text, as it ends an answer in a record's body. The copy is exactly as
    // long as the input, so AddressSanitizer sees any read past the terminator.
    const std::string text(reinterpret_cast<const char*>(data), size);
    float first = 0.0f;
    const int16_t flag = Js(text.c_str(), &first);
    if (flag != 0 && flag != -1) {
        std::fprintf(stderr, "Js returned %d, not 0 or -1\n", flag);
        std::abort();
    }
    float second = 0.0f;
    const int16_t again = Js(text.c_str(), &second);
    if (again != flag || std::memcmp(&first, &second, sizeof first) != 0) {
        std::fprintf(stderr, "Js gave %d %.9g, then %d %.9g for the same text\n", flag, first,
                     again, second);
        std::abort();
    }
    return 0;
}
