// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/directory_changes.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "swap/swap.h"

namespace testsupport {

std::string file_bytes() {
    std::ifstream in(kSwapFileName, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void cut_the_file() {
    // The division rounds down, 101 bytes leaving 50, and the cut may fall inside a record.
    std::filesystem::resize_file(kSwapFileName, std::filesystem::file_size(kSwapFileName) / 2);
}

void replace_the_file(const std::string& bytes) {
    {
        // The inner scope closes the stream, so all bytes are written before the rename puts the
        // file in place.
        std::ofstream out("fresh.swp", std::ios::binary);
        out << bytes;
    }
    std::filesystem::rename("fresh.swp", kSwapFileName);
}

void flood_the_directory() {
    std::ofstream a("a.txt", std::ios::binary);
    std::ofstream b("b.txt", std::ios::binary);
    for (int i = 0; i < 20000; ++i) {
        // Flushing after every byte makes each one a write of its own; buffered, they would reach
        // the directory as a few.
        a << 'x' << std::flush;
        b << 'x' << std::flush;
    }
}

}  // namespace testsupport
