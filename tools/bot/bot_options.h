// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of kalvor-bot.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/bot/bot_settings.h"

namespace bot {

struct ParsedOptions {
    std::optional<BotSettings> settings;  // empty: print `message` and stop
    std::string message;                  // help, version, or the reason the line was refused
    bool ok = false;                      // true for --help and --version, false for a refusal
    std::string directory;                // --dir: the game directory; empty when not given
};

// `seed_if_unset` is used when the line has no --seed.
ParsedOptions parse_options(const std::vector<std::string>& args, uint32_t seed_if_unset);

// The names the players get: PREFIX and the player's number, zero-padded to the width of COUNT.
std::vector<std::string> player_names(const BotSettings& settings);

std::string usage_text();

}  // namespace bot
