// SPDX-License-Identifier: GPL-2.0-or-later
// Catching up through a long swap file full of other players' records, next to a plain
// sequential read of the same file.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

#include "swap/scanner.h"
#include "swap/swap.h"

namespace {

constexpr size_t kFileBytes = 200u << 20;

std::string Record(const std::string& from, const std::string& to, const std::string& body) {
    return "\x01\x02" + from + "\x03" + to + "\x04" + body + "\x05";
}

// A long evening of a game with a hundred players in ./kalvor.swp of a directory of its own, none
// of the records for the reader "Bob".
class LongSwapFile {
public:
    LongSwapFile() {
        std::string templ =
            (std::filesystem::temp_directory_path() / "kalvor-bench-XXXXXX").string();
        if (!mkdtemp(templ.data())) std::abort();
        dir_ = templ;
        std::filesystem::current_path(dir_);

        std::string chunk;
        for (int k = 0; chunk.size() < (1u << 20); ++k) {
            const std::string player = "Player" + std::to_string(k % 100);
            switch (k % 5) {
                case 0:
                    chunk += Record(player, "SERVER", "e");
                    break;
                case 1:
                    chunk += Record("SERVER", player, "h001230134000999000042");
                    break;
                case 2:
                    chunk += Record(player, "SERVER", "fj(13-1)*(3-1)");
                    break;
                case 3:
                    chunk += Record("SERVER", player, "k050001000");
                    break;
                case 4:
                    chunk += Record("SERVER", player, "ln0002310");
                    break;
            }
        }
        FILE* f = std::fopen(kSwapFileName, "wb");
        for (size_t written = 0; written < kFileBytes; written += chunk.size()) {
            std::fwrite(chunk.data(), 1, chunk.size(), f);
        }
        std::fclose(f);
        bytes_ = GetEnd();
    }
    ~LongSwapFile() {
        std::error_code ec;
        std::filesystem::remove_all(dir_, ec);
    }
    int64_t bytes() const { return bytes_; }

private:
    std::filesystem::path dir_;
    int64_t bytes_ = 0;
};

const LongSwapFile& File() {
    static const LongSwapFile file;
    return file;
}

// The reader's list: a name unlike the others', or one that begins like all of theirs.
void BM_ReceiveCatchUp(benchmark::State& state, const char* list) {
    const int64_t bytes = File().bytes();
    char from[11], message[101];
    for (auto _ : state) {
        int64_t place = 0;
        const int16_t got = Receive(from, list, message, &place);
        if (got != 0 || place != bytes) state.SkipWithError("the catch-up did not reach the end");
        benchmark::DoNotOptimize(place);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK_CAPTURE(BM_ReceiveCatchUp, Bob, "Bob,ALL")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ReceiveCatchUp, Player100, "Player100,ALL")->Unit(benchmark::kMillisecond);

// The same catch-up with each way of searching for the reader's records that this processor runs.
void BM_CatchUpSearch(benchmark::State& state, CandidateSearch search) {
    if (!can_run(search)) {
        state.SkipWithError("this processor cannot run this search");
        return;
    }
    const int64_t bytes = File().bytes();
    const RecipientList list("Bob,ALL", search);
    for (auto _ : state) {
        const int fd = open(kSwapFileName, O_RDONLY);
        SwapScanner scanner(fd, 0);
        SwapRecord rec;
        if (scanner.next(&list, rec) || scanner.place() != bytes) {
            state.SkipWithError("the catch-up did not reach the end");
        }
        close(fd);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK_CAPTURE(BM_CatchUpSearch, Bytewise, CandidateSearch::kBytewise)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CatchUpSearch, Sse2, CandidateSearch::kSse2)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_CatchUpSearch, Avx2, CandidateSearch::kAvx2)->Unit(benchmark::kMillisecond);

// read() in blocks of the given size, the data touched by nothing but the copy.
void BM_PlainRead(benchmark::State& state) {
    const int64_t bytes = File().bytes();
    static char buf[1 << 20];
    const size_t block = static_cast<size_t>(state.range(0));
    for (auto _ : state) {
        const int fd = open(kSwapFileName, O_RDONLY);
        int64_t total = 0;
        ssize_t n;
        while ((n = read(fd, buf, block)) > 0) total += n;
        close(fd);
        if (total != bytes) state.SkipWithError("short read");
        benchmark::DoNotOptimize(buf);
    }
    state.SetBytesProcessed(state.iterations() * bytes);
}
BENCHMARK(BM_PlainRead)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
