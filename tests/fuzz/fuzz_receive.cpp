// SPDX-License-Identifier: GPL-2.0-or-later
// Receive over arbitrary swap-file contents. The reader never dies; its position only moves
// forward, or starts again at 0 when it lay beyond the end (every input is a new game's file);
// and every call gives exactly what a plain reading of the file's framing gives: the first
// whole record for the reader behind the position, or nothing with the position at the end or on
// the 0x01 of a record cut by the end.
//
// Input: one byte of flags (bit 0: no swap file; bits 1-3: the recipient list), two bytes of
// start position (taken modulo the file's length plus 17), then the file's contents.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "swap/swap.h"
#include "tests/fuzz/scratch_game_dir.h"

namespace {

const char* const kLists[8] = {"SERVER", "bob,ALL",           "ALL",     "",
                               ",",      "abcdefghijKLM,bob", "$$$$$$$", "SERVER,,bob"};

void on_swap_wrong() {
    std::fprintf(stderr, "Receive ended the program through Swp_wrong\n");
    std::abort();
}

struct Outcome {
    int rv = 0;
    int64_t pos = 0;
    std::string from, message;
};

// The framing read plainly: a 0x01 always starts a record; a 0x01 met inside a record abandons
// it; a 0x01 not followed by 0x02 is a stray byte; a record cut by the end leaves the position
// on its 0x01.
Outcome plain_reading(const std::string& file, int64_t pos, const char* list) {
    const int64_t size = static_cast<int64_t>(file.size());
    if (pos > size) pos = 0;
    int64_t i = pos;
    for (;;) {
        while (i < size && file[i] != '\x01') ++i;
        if (i >= size) return {0, size, {}, {}};
        const int64_t start = i;
        if (start + 1 >= size) return {0, start, {}, {}};
        if (file[start + 1] != '\x02') {
            i = start + 1;
            continue;
        }
        std::string fields[3];
        int64_t j = start + 2;
        bool cut = false, broken = false;
        for (int f = 0; f < 3 && !cut && !broken; ++f) {
            const char end = static_cast<char>(3 + f);
            for (;;) {
                if (j >= size) {
                    cut = true;
                    break;
                }
                const char c = file[j];
                if (c == '\x01') {
                    broken = true;
                    break;
                }
                ++j;
                if (c == end) break;
                fields[f] += c;
            }
        }
        if (cut) return {0, start, {}, {}};
        if (broken) {
            i = j;
            continue;
        }
        char to[11] = {};
        std::memcpy(to, fields[1].data(), std::min<size_t>(fields[1].size(), 10));
        if (Swp_compname(to, list) == 0)
            return {1, j, fields[0].substr(0, 10).c_str(), fields[2].substr(0, 100).c_str()};
        i = j;
    }
}

[[noreturn]] void fail(const char* what, const Outcome& got, const Outcome& want, int64_t from) {
    std::fprintf(stderr,
                 "%s: reading from %lld, Receive gave rv %d pos %lld from '%s' body '%s'; the "
                 "framing says rv %d pos %lld from '%s' body '%s'\n",
                 what, static_cast<long long>(from), got.rv, static_cast<long long>(got.pos),
                 got.from.c_str(), got.message.c_str(), want.rv, static_cast<long long>(want.pos),
                 want.from.c_str(), want.message.c_str());
    std::abort();
}

// The reader remembers the beginning of the file it saw last, and reads a file that begins as
// that one did, cut short, on from its new end. Each input is a new game's file: where its first
// byte is the one the reader remembers, the reader first sees a file of one other byte, which
// leaves it nothing that could prove a cut.
int g_remembered = -1;  // the first byte of the file the reader saw last, -1 for none

void forget_the_last_file(const std::string& next) {
    if (!next.empty() && static_cast<unsigned char>(next[0]) == g_remembered) {
        const char other[2] = {static_cast<char>(g_remembered ^ 1), 0};
        FILE* f = std::fopen(kSwapFileName, "wb");
        if (!f) std::abort();
        std::fputs(other, f);
        std::fclose(f);
        GetEnd();
    }
    if (!next.empty()) g_remembered = static_cast<unsigned char>(next[0]);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enter_scratch_game_dir("kalvor-fuzz-receive", on_swap_wrong);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const bool no_file = data[0] & 1;
    const char* list = kLists[(data[0] >> 1) & 7];
    const unsigned start = data[1] | (data[2] << 8);
    const std::string file =
        no_file ? std::string() : std::string(reinterpret_cast<const char*>(data + 3), size - 3);

    forget_the_last_file(file);
    std::remove(kSwapFileName);
    if (!no_file) {
        FILE* f = std::fopen(kSwapFileName, "wb");
        if (!f) std::abort();
        std::fwrite(file.data(), 1, file.size(), f);
        std::fclose(f);
    }
    const int64_t length = static_cast<int64_t>(file.size());
    if (GetEnd() != length) {
        std::fprintf(stderr, "GetEnd gave %lld for a file of %lld bytes\n",
                     static_cast<long long>(GetEnd()), static_cast<long long>(length));
        std::abort();
    }

    int64_t pos = start % (length + 17);
    for (int call = 0; call < 64; ++call) {
        const int64_t before = pos;
        char from[11];
        char message[101];
        std::memset(from, 'F', sizeof from);
        std::memset(message, 'M', sizeof message);
        Outcome got;
        got.rv = Receive(from, list, message, &pos);
        got.pos = pos;
        const Outcome want = plain_reading(file, before, list);
        if (got.rv != 0 && got.rv != 1) fail("result neither 0 nor 1", got, want, before);
        if (pos < 0 || pos > length) fail("position outside the file", got, want, before);
        if (pos < before && before <= length) fail("position moved back", got, want, before);
        if (got.rv == 1) {
            if (!std::memchr(from, 0, 11) || !std::memchr(message, 0, 101))
                fail("field not terminated inside its buffer", got, want, before);
            got.from = from;
            got.message = message;
        }
        if (got.rv != want.rv || got.pos != want.pos || got.from != want.from ||
            got.message != want.message)
            fail("record differs from the file's framing", got, want, before);
        if (got.rv == 0) {
            // Nothing waiting: asking again changes nothing.
            const int64_t settled = pos;
            if (Receive(from, list, message, &pos) != 0 || pos != settled)
                fail("a second empty read moved on", got, want, settled);
            break;
        }
    }
    // Reading never writes: the file is exactly as it was (a missing one is created empty).
    if (GetEnd() != length) {
        std::fprintf(stderr, "the file changed length while being read\n");
        std::abort();
    }
    return 0;
}
