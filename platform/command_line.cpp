// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/command_line.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <unistd.h>

namespace platform {

const char* kalvor_version() { return KALVOR_VERSION; }

std::string version_line(const std::string& program) {
    return program + " " + kalvor_version() + "\n";
}

namespace {

// Builds the refusal without printing it; answer_without_running sends the text on as it stands,
// so the newline has to be part of it here.
CommandLine refuse(const ProgramDescription& program, const std::string& why) {
    CommandLine line;
    line.action = CommandLine::Action::refuse;
    line.message = program.name + ": " + why + " (see " + program.name + " --help).\n";
    return line;
}

}  // namespace

// Arguments are taken from left to right and the first help, version or error decides. "--help
// --bad" therefore shows the help, while "--bad --help" is refused.
CommandLine read_command_line(const ProgramDescription& program,
                              const std::vector<std::string>& args, const char* env_dir) {
    CommandLine line;
    std::string dir_option;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            line.action = CommandLine::Action::help;
            line.message = program.help;
            return line;
        }
        if (a == "--version") {
            line.action = CommandLine::Action::version;
            line.message = version_line(program.name);
            return line;
        }
        // Searching backwards from position 0 can match only at the very start, so this tests for
        // the prefix.
        if (a == "--dir" || a.rfind("--dir=", 0) == 0) {
            if (a == "--dir" && i + 1 >= args.size())
                return refuse(program, "--dir needs a directory");
            // The separate form consumes the next argument whatever it looks like, so "--dir
            // --mute" names a directory "--mute". The other form drops the six characters of
            // "--dir=". A repeated --dir replaces the earlier one.
            dir_option = a == "--dir" ? args[++i] : a.substr(6);
            // Refusing an empty value lets an empty `dir_option` mean further down that no --dir
            // was given.
            if (dir_option.empty()) return refuse(program, "--dir needs a directory");
        } else if (a == "--mute" && program.takes_mute) {
            line.mute = true;
        } else if (!a.empty() && a[0] == '-') {
            // --mute also ends here for a program whose description does not take it.
            return refuse(program, "unknown option '" + a + "'");
        } else {
            return refuse(program, "unexpected argument '" + a + "'");
        }
    }
    line.directory = chosen_directory(dir_option, env_dir);
    return line;
}

std::string chosen_directory(const std::string& option, const char* env_dir) {
    if (!option.empty()) return option;
    // A std::string must not be built from a null pointer, hence the test for an unset variable.
    return env_dir != nullptr ? env_dir : "";  // an empty $KALVOR_DIR: the current directory
}

// For any action but run, whose message is empty.
int answer_without_running(const CommandLine& line) {
    const bool refused = line.action == CommandLine::Action::refuse;
    std::fputs(line.message.c_str(), refused ? stderr : stdout);
    return refused ? 2 : 0;
}

bool enter_game_directory(const std::string& program, const std::string& directory,
                          std::string& error) {
    // The empty name has to be caught first, because chdir fails on an empty path instead of
    // staying where it is.
    if (directory.empty() || chdir(directory.c_str()) == 0) return true;
    error = program + ": cannot enter the game directory " + directory + ": " +
            std::strerror(errno) + ".";
    return false;
}

std::optional<int> prepare_to_run(const ProgramDescription& program, int argc, char** argv,
                                  CommandLine& line) {
    // argv[0] is skipped, so argc must be at least 1.
    line = read_command_line(program, std::vector<std::string>(argv + 1, argv + argc),
                             std::getenv("KALVOR_DIR"));
    // Answered before the directory is entered, so --help and --version work even when $KALVOR_DIR
    // names a directory that does not exist.
    if (line.action != CommandLine::Action::run) return answer_without_running(line);
    std::string error;
    if (!enter_game_directory(program.name, line.directory, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        // 1 tells a directory that cannot be entered from a refused command line, which gives 2.
        return 1;
    }
    return std::nullopt;
}

}  // namespace platform
