// SPDX-License-Identifier: GPL-2.0-or-later
#include "gateway/stopped_helper.h"

#include <dirent.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

namespace gateway {

namespace {

constexpr const char kHelperName[] = "kalvor-swap-io";
constexpr int kMostChildren = 64;  // the helper and those let go, still being reaped

std::string read_all(const std::string& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// /proc/PID/stat: "pid (comm) S ...", where comm may itself hold ") ".
bool stopped_helper(const std::string& pid) {
    const std::string stat = read_all("/proc/" + pid + "/stat");
    const size_t open = stat.find('(');
    const size_t close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open ||
        close + 2 >= stat.size()) {
        return false;
    }
    return stat.compare(open + 1, close - open - 1, kHelperName) == 0 && stat[close + 2] == 'T';
}

}  // namespace

bool swap_helper_stopped(pid_t parent) {
    // Each thread's children: the helper is started by whichever thread made the first call.
    const std::string tasks = "/proc/" + std::to_string(parent) + "/task";
    DIR* dir = opendir(tasks.c_str());
    if (dir == nullptr) return false;
    bool found = false;
    int seen = 0;
    while (const dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::istringstream children(read_all(tasks + "/" + e->d_name + "/children"));
        for (std::string child; !found && seen < kMostChildren && children >> child; ++seen) {
            found = stopped_helper(child);
        }
        if (found) break;
    }
    closedir(dir);
    return found;
}

}  // namespace gateway
