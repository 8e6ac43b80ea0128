// SPDX-License-Identifier: GPL-2.0-or-later
// The game programs' command line: help, version, the game directory and --mute, and one
// sentence for a line that is refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/command_line.h"

namespace platform {
namespace {

using Action = CommandLine::Action;

// One row of the table: the arguments without the program's own name, the environment's directory
// and whether the program accepts --mute, then the three results expected back.
struct LineCase {
    std::vector<std::string> args;
    const char* env_dir;  // $KALVOR_DIR; null: unset
    bool takes_mute;
    Action action;
    std::string directory;
    bool mute;
};

// The order of arguments matters in several rows. A repeated --dir keeps the last value, and
// --version is answered before the unknown option behind it is refused. Help leaves the directory
// empty even when --dir came first. A --dir with a missing or empty value is refused, while an
// empty variable merely counts as unset.
TEST(GameCommandLine, EveryLineGivesItsAction) {
    const LineCase cases[] = {
        {{}, nullptr, false, Action::run, "", false},
        {{}, "/srv/room", false, Action::run, "/srv/room", false},
        {{}, "", false, Action::run, "", false},  // an empty variable is no directory
        {{"--dir", "/a"}, nullptr, false, Action::run, "/a", false},
        {{"--dir=/a"}, "/srv/room", false, Action::run, "/a", false},  // the option wins
        {{"--dir", "/a", "--dir", "b"}, nullptr, false, Action::run, "b", false},
        {{"--mute", "--dir", "/a"}, nullptr, true, Action::run, "/a", true},
        {{"--help"}, nullptr, false, Action::help, "", false},
        {{"--dir", "/a", "-h"}, nullptr, false, Action::help, "", false},
        {{"--version", "--bogus"}, nullptr, false, Action::version, "", false},
        {{"--mute"}, nullptr, false, Action::refuse, "", false},  // the server has no sound
        {{"--bogus"}, nullptr, true, Action::refuse, "", false},
        {{"--dir"}, nullptr, false, Action::refuse, "", false},
        {{"--dir="}, nullptr, false, Action::refuse, "", false},
        {{"room"}, nullptr, false, Action::refuse, "", false},
    };
    for (const LineCase& c : cases) {
        const ProgramDescription program{"kalvor", "Usage: kalvor\n", c.takes_mute};
        const CommandLine line = read_command_line(program, c.args, c.env_dir);
        std::string shown;
        // The rows have no names, so the joined arguments identify the one that failed.
        for (const std::string& a : c.args) shown += a + " ";
        EXPECT_EQ(line.action, c.action) << shown;
        EXPECT_EQ(line.directory, c.directory) << shown;
        EXPECT_EQ(line.mute, c.mute) << shown;
    }
}

TEST(GameCommandLine, SaysWhatItWasAskedInOneLine) {
    const ProgramDescription program{"kalvor-server", "Usage: kalvor-server [--dir DIR]\n", false};
    EXPECT_EQ(read_command_line(program, {"--help"}, nullptr).message, program.help);
    EXPECT_EQ(read_command_line(program, {"--version"}, nullptr).message,
              std::string("kalvor-server ") + kalvor_version() + "\n");
    // The program's name appears both as the prefix and in the hint, so the text must be built
    // from the description. Unlike the directory error below, this message ends with a newline.
    EXPECT_EQ(read_command_line(program, {"-x"}, nullptr).message,
              "kalvor-server: unknown option '-x' (see kalvor-server --help).\n");
}

TEST(GameDirectory, IsEnteredOrRefusedWithTheReason) {
    std::string error;
    // An empty directory is what read_command_line returns when neither the option nor the
    // variable names one, so entering it has to succeed.
    EXPECT_TRUE(enter_game_directory("kalvor", "", error));
    // The path must not exist on the machine running the test, because the system's own reason is
    // part of the expected sentence.
    EXPECT_FALSE(enter_game_directory("kalvor", "/nonexistent/room", error));
    EXPECT_EQ(error,
              "kalvor: cannot enter the game directory /nonexistent/room: No such file or "
              "directory.");
}

}  // namespace
}  // namespace platform
