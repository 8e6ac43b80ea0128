// SPDX-License-Identifier: GPL-2.0-or-later
#include "kalvor/swap_failure_notice.h"

#include "platform/pc/palette.h"

namespace kalvor_client {

// Each line is cut after the last space or "/" within the limit, so `cut` is at most `columns`;
// without a separator it is exactly `columns`. With 10 columns, "cannot open /tmp/x" becomes
// "cannot", "open /tmp/" and "x". `columns` must be at least 1, or the loop might not advance.
std::vector<std::string> notice_lines(std::string_view reason, size_t columns) {
    std::vector<std::string> lines;
    while (reason.size() > columns) {
        size_t cut = reason.find_last_of(" /", columns - 1);
        cut = cut == std::string_view::npos ? columns : cut + 1;
        std::string line(reason.substr(0, cut));
        if (!line.empty() && line.back() == ' ') line.pop_back();
        lines.push_back(line);
        reason.remove_prefix(cut);
        while (!reason.empty() && reason.front() == ' ') reason.remove_prefix(1);
    }
    if (!reason.empty()) lines.emplace_back(reason);
    return lines;
}

void show_swap_failure(platform::PlayerMachine& machine, std::string_view reason) {
    show_failure(machine, "Swap File Wrong.", reason);
}

void show_failure(platform::PlayerMachine& machine, std::string_view heading,
                  std::string_view reason) {
    // A tone left on would otherwise sound through the whole wait below.
    machine.nosound();
    const std::vector<std::string> lines = notice_lines(reason, kNoticeColumns);
    platform::Frame& f = machine.frame();
    const int rows = static_cast<int>(lines.size()) + 2;
    const int top = 240 - 6 * rows;
    const int bottom = top + 12 * rows;
    f.set_fill(pc::kRed);
    f.bar(0, top, platform::kFrameWidth - 1, bottom);
    f.set_colour(pc::kWhite);
    f.rectangle(0, top, platform::kFrameWidth - 1, bottom);
    f.text(8, top + 8, heading, 1);
    for (size_t k = 0; k < lines.size(); ++k) {
        f.text(8, top + 20 + 12 * static_cast<int>(k), lines[k], 1);
    }
    machine.sleep_seconds(kNoticeSeconds);
    machine.close();
}

}  // namespace kalvor_client
