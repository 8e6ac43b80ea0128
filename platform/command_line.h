// SPDX-License-Identifier: GPL-2.0-or-later
// The command line of the game's programs: --help, --version, the game directory (--dir DIR or
// $KALVOR_DIR) and, for the player's program, --mute. The game itself takes no options; this is
// what the programs answer before it starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {

// The version of every program and tool of the game.
const char* kalvor_version();

// "NAME VERSION", a line for --version.
std::string version_line(const std::string& program);

struct CommandLine {
    enum class Action { run, help, version, refuse };
    Action action = Action::run;
    std::string message;    // the help text, the version line, or the one sentence refusing
    std::string directory;  // the game directory: --dir, else $KALVOR_DIR; empty: the current one
    bool mute = false;      // --mute
};

struct ProgramDescription {
    std::string name;  // as installed, for messages: "kalvor-server", "kalvor"
    std::string help;  // the whole --help text
    bool takes_mute = false;
};

// The game directory: `option` (--dir) when given, else `env_dir` ($KALVOR_DIR, null when
// unset), else empty, which stands for the current directory.
std::string chosen_directory(const std::string& option, const char* env_dir);

// `env_dir` is $KALVOR_DIR (null when unset); --dir wins over it.
CommandLine read_command_line(const ProgramDescription& program,
                              const std::vector<std::string>& args, const char* env_dir);

// Prints what a help, version or refusal says (help and version on standard output, a refusal on
// standard error) and gives the exit code: 0, or 2 for a refusal.
int answer_without_running(const CommandLine& line);

// Makes `directory` the current one (nothing for an empty one). False, with one sentence naming
// the directory and the system's reason in `error`, when it cannot be entered.
bool enter_game_directory(const std::string& program, const std::string& directory,
                          std::string& error);

// All of the above for a game program's main: reads argv and $KALVOR_DIR into `line`, answers
// help, version and refusals, enters the game directory (one sentence on standard error when it
// cannot). Empty when the game is to start; otherwise the exit code.
std::optional<int> prepare_to_run(const ProgramDescription& program, int argc, char** argv,
                                  CommandLine& line);

}  // namespace platform
