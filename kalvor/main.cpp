// SPDX-License-Identifier: GPL-2.0-or-later
// The player's program: the game on the real machine, an SDL2 window with sound.
#include <cstdio>
#include <memory>
#include <string>

#include "kalvor/client.h"
#include "kalvor/swap_failure_notice.h"
#include "platform/command_line.h"
#include "platform/sdl_machine.h"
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

}  // namespace

int main(int argc, char** argv) {
    platform::CommandLine line;
    if (const auto code = platform::prepare_to_run(kProgram, argc, argv, line)) return *code;
    std::string error;
    std::unique_ptr<platform::SdlMachine> machine = platform::SdlMachine::open(error);
    if (!machine) {
        std::fprintf(stderr, "kalvor: cannot open a window: %s\n", error.c_str());
        return 1;
    }
    machine->set_muted(line.mute);
    the_machine = machine.get();
    Swp_setfarewell(show_reason);
    const int code = kalvor_client::Client(*machine).run();
    machine->close();
    return code;
}
