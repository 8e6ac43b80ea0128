// SPDX-License-Identifier: GPL-2.0-or-later
// The player's program: the game on the real machine, an SDL2 window with sound.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "kalvor/client.h"
#include "kalvor/swap_failure_notice.h"
#include "platform/command_line.h"
#include "platform/window/sdl_machine.h"
#include "swap/change_watch.h"
#include "swap/swap.h"

namespace {

const platform::ProgramDescription kProgram{
    "kalvor",
    "Usage: kalvor [--dir DIR] [--mute]\n"
    "The Kalvor player's program: a window in which you log in by name to the server that runs\n"
    "in the game directory, and make 24 from the four numbers of every deal, faster than\n"
    "everybody else.\n"
    "\n"
    "  --dir DIR   the game directory (default: $KALVOR_DIR, else the current directory)\n"
    "  --mute      no sound (F12 turns it on and off)\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "Keys: Up and Down choose the answer line, \"No Answer\" or the talk line; Enter sends;\n"
    "Alt+X goes back to the name entry, where Esc ends the program. F11 or Alt+Enter: full\n"
    "screen on and off.\n",
    true};

platform::SdlMachine* the_machine = nullptr;

// A broken swap file ends the program: once the library has said why, the window shows it too.
void show_reason(const char* reason) {
    if (the_machine != nullptr) kalvor_client::show_swap_failure(*the_machine, reason);
}

// The game directory as the notices name it: where the program is, once it has entered it.
std::string directory_shown(const platform::CommandLine& line) {
    std::error_code failed;
    const std::filesystem::path here = std::filesystem::current_path(failed);
    if (!failed) return here.string();
    return line.directory.empty() ? "." : line.directory;
}

}  // namespace

int main(int argc, char** argv) {
    const platform::CommandLine line = platform::read_command_line(
        kProgram, std::vector<std::string>(argv + 1, argv + argc), std::getenv("KALVOR_DIR"));
    if (line.action != platform::CommandLine::Action::run) {
        return platform::answer_without_running(line);
    }
    // A directory that cannot be entered is said on standard error and, since a player started
    // from the desktop reads no standard error, in the window as well.
    std::string cannot_enter;
    if (!platform::enter_game_directory(kProgram.name, line.directory, cannot_enter)) {
        std::fprintf(stderr, "%s\n", cannot_enter.c_str());
    }
    std::string error;
    std::unique_ptr<platform::SdlMachine> machine = platform::SdlMachine::open(error);
    if (!machine) {
        if (cannot_enter.empty()) {
            std::fprintf(stderr, "kalvor: cannot open a window: %s\n", error.c_str());
        }
        return 1;
    }
    machine->set_muted(line.mute);
    if (!cannot_enter.empty()) {
        try {
            kalvor_client::show_failure(*machine, "Kalvor cannot start.", cannot_enter);
        } catch (const platform::WindowClosed&) {
        }
        machine->close();
        return 1;
    }
    the_machine = machine.get();
    Swp_setfarewell(show_reason);
    // On a local disk a poll that would find nothing new is not woken for (swap/change_watch.h).
    if (Swp_watch() && !machine->wake_on_readable(&Swp_watchfd)) Swp_unwatch();
    const int code = kalvor_client::Client(*machine, directory_shown(line)).run();
    machine->close();
    return code;
}
