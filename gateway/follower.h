// SPDX-License-Identifier: GPL-2.0-or-later
// The gateway's reading of the swap file: every record, whoever it is for, read forward from
// the end the gateway first saw, with the game's own record parser. Like the programs' reads it
// opens the file for each look, follows no link, takes only a regular file with no other hard
// links, passes over holes, and reads a bounded amount at each look.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

namespace gateway {

// One record as a reader sees it: the first 10, 10 and 100 bytes of its fields.
struct FileRecord {
    std::string from, to, body;
    int64_t end = 0;  // the place in the file just behind it
    // The names as a reader compares them: up to their first zero byte.
    std::string_view from_name() const { return cut(from); }
    std::string_view to_name() const { return cut(to); }
    static std::string_view cut(std::string_view s) { return s.substr(0, s.find('\0')); }
};

class SwapFollower {
public:
    // At most this much read, and this many records taken, at one look; the rest at the next.
    static constexpr int64_t kBudget = 4 << 20;
    static constexpr size_t kMostRecords = 4096;

    explicit SwapFollower(std::string path) : path_(std::move(path)) {}

    struct Look {
        std::vector<FileRecord> records;
        bool more = false;    // there is more to read at once
        std::string failure;  // what is wrong with the file, when something is
    };
    // What was appended since the last look. The first look finds the file's end.
    Look look();

    int64_t place() const { return place_; }

private:
    std::string path_;
    int64_t place_ = -1;  // -1: at the end, at the first look, where it finds a file
    dev_t dev_ = 0;
    ino_t ino_ = 0;
};

}  // namespace gateway
