// SPDX-License-Identifier: GPL-2.0-or-later
// A broken swap file ends the player's program, and a game directory it cannot enter stops it
// at its start. Started from the desktop it has no terminal to say why in, so before the window
// closes it shows the reason for a few seconds.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "platform/player_machine.h"

namespace kalvor_client {

inline constexpr int kNoticeSeconds = 5;
inline constexpr size_t kNoticeColumns = 78;  // 8x8 characters across the frame, less a margin

// The reason in lines of at most `columns` characters, broken after a space or a "/" where
// there is one.
std::vector<std::string> notice_lines(std::string_view reason, size_t columns);

// A heading and the reason in a red box across the frame, for kNoticeSeconds (the window stays
// live); then the window closes.
void show_failure(platform::PlayerMachine& machine, std::string_view heading,
                  std::string_view reason);

// show_failure with the heading "Swap File Wrong.".
void show_swap_failure(platform::PlayerMachine& machine, std::string_view reason);

}  // namespace kalvor_client
