// SPDX-License-Identifier: GPL-2.0-or-later
// Receive over arbitrary swap-file contents. The reader never dies; its position only moves
// forward, or starts again at 0 when it lay beyond the end (every input is a new game's file,
// read by a program that remembers nothing of an earlier one); and every call gives exactly what
// a plain reading of the file's framing gives: the first whole record for the reader behind the
// position, or nothing with the position at the end or on the 0x01 of a record cut by the end.
//
// Input: one byte of flags (bit 0: no swap file; bits 1-3: the recipient list), two bytes of
// start position (taken modulo the file's length plus 17), then the file's contents.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>

#include "swap/swap.h"
#include "tests/fuzz/input_history.h"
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

void write_file(const std::string& bytes) {
    FILE* f = std::fopen(kSwapFileName, "wb");
    if (!f) std::abort();
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);
}

// A call answers within a fifth of a second unless the machine is too busy to run the swap
// file's helper process (swap/worker.h): then it gives "nothing yet", or GetEnd the length last
// seen, and the answer comes at a later call. An answer that disagrees with the framing is asked
// for again for this long before it counts, so that a busy machine fails no run.
constexpr int kPatienceMs = 3000;  // well inside libFuzzer's -timeout=10

bool patience_left(int* waited_ms) {
    if (*waited_ms >= kPatienceMs) return false;
    const timespec pause{0, 10 * 1000 * 1000};
    nanosleep(&pause, nullptr);
    *waited_ms += 10;
    return true;
}

int64_t length_seen(int64_t want) {
    int64_t got = GetEnd();
    for (int waited = 0; got != want && patience_left(&waited);) got = GetEnd();
    return got;
}

// The reader remembers the beginning of the file it saw last, and reads a file that begins as
// that one did, cut short, on from its new end; and the bytes its last read took serve its next
// call from the same place. Each input starts afresh: another reader first reads a file of one
// byte unlike the next file's first (nothing that short proves a cut), which leaves the reader's
// memory that file's and lets go of the bytes the last read took.
void start_afresh(const std::string& next) {
    const char other = next.empty() || next[0] != 'z' ? 'z' : 'y';
    write_file(std::string(1, other));
    static int64_t other_reader;
    other_reader = 0;
    char from[11], message[101];
    for (int waited = 0; other_reader != 1;) {
        Receive(from, "ALL", message, &other_reader);
        if (other_reader != 1 && !patience_left(&waited)) {
            std::fprintf(stderr, "the file of one byte was not read in %d ms\n", kPatienceMs);
            std::abort();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enter_scratch_game_dir("kalvor-fuzz-receive", on_swap_wrong);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_history::add(data, size);
    if (size < 3) return 0;
    const bool no_file = data[0] & 1;
    const char* list = kLists[(data[0] >> 1) & 7];
    const unsigned start = data[1] | (data[2] << 8);
    const std::string file =
        no_file ? std::string() : std::string(reinterpret_cast<const char*>(data + 3), size - 3);

    start_afresh(file);
    std::remove(kSwapFileName);
    if (!no_file) write_file(file);
    const int64_t length = static_cast<int64_t>(file.size());
    if (const int64_t got = length_seen(length); got != length) {
        std::fprintf(stderr, "GetEnd gave %lld for a file of %lld bytes\n",
                     static_cast<long long>(got), static_cast<long long>(length));
        std::abort();
    }

    int64_t pos = start % (length + 17);
    for (int call = 0; call < 64; ++call) {
        const int64_t before = pos;
        char from[11];
        char message[101];
        std::memset(from, 'F', sizeof from);
        std::memset(message, 'M', sizeof message);
        const Outcome want = plain_reading(file, before, list);
        Outcome got;
        got.rv = Receive(from, list, message, &pos);
        // "Nothing yet" where the framing has something: maybe a late answer; it comes when the
        // same reader asks again from the same place.
        for (int waited = 0; got.rv == 0 && pos == before &&
                             !(want.rv == 0 && want.pos == before) && patience_left(&waited);) {
            got.rv = Receive(from, list, message, &pos);
        }
        got.pos = pos;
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
    if (length_seen(length) != length) {
        std::fprintf(stderr, "the file changed length while being read\n");
        std::abort();
    }
    return 0;
}
