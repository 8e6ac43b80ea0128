// SPDX-License-Identifier: GPL-2.0-or-later
// The projector's board at the gateway's own address: /board is the page that kalvor-report
// --board writes, and its data beside it (/NAME.js for the page's file NAME). They are read
// from disk at every request, and only from a folder that no one but the gateway's user can
// write: a player who could replace them would run a script on the projector.
#pragma once

#include <string>
#include <string_view>

namespace gateway {

struct BoardFile {
    std::string content;
    std::string type;
};

// Whether `url_path` is one of the board's; `found` is false for a file not there or refused.
bool board_file(const std::string& page_path, std::string_view url_path, BoardFile& out,
                bool& found);

// An empty string, or the sentence why the board's folder is not private.
std::string board_folder_refusal(const std::string& page_path);

}  // namespace gateway
