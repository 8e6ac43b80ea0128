// SPDX-License-Identifier: GPL-2.0-or-later
// The server program: the game on the terminal it was started in.
#include <exception>
#include <iostream>
#include <string>

#include "platform/command_line.h"
#include "platform/terminal/terminal_machine.h"
#include "server/server.h"
#include "swap/change_watch.h"
#include "swap/swap.h"

namespace {

const platform::ProgramDescription kProgram{
    "kalvor-server",
    "Usage: kalvor-server [--dir DIR]\n"
    "The Kalvor server: deals four numbers about once a minute, judges the players' answers and\n"
    "keeps their scores, in this terminal (80x25 or larger). It talks to the players' programs\n"
    "only through the file kalvor.swp in the game directory.\n"
    "\n"
    "  --dir DIR   the game directory (default: $KALVOR_DIR, else the current directory)\n"
    "  --help      this text\n"
    "  --version   the version\n"
    "\n"
    "At start it asks whether deals without a solution may come (Y or N, Esc leaves); Alt+X\n"
    "ends the game.\n"};

}  // namespace

int main(int argc, char** argv) {
    platform::CommandLine line;
    if (const auto code = platform::prepare_to_run(kProgram, argc, argv, line)) return *code;
    std::string error;
    const auto machine = platform::TerminalMachine::open(error);
    if (!machine) {
        std::cerr << error << '\n';
        return 1;
    }
    // A broken swap file ends the program inside the library: the terminal goes back first.
    Swp_sethook(&platform::TerminalMachine::restore_open_terminal);
    // On a local disk a poll that would find nothing new is not woken for (swap/change_watch.h).
    if (Swp_watch() && !machine->wake_on_readable(&Swp_watchfd)) Swp_unwatch();
    try {
        const int code = kalvor_server::Server(*machine).run();
        machine->restore();
        return code;
    } catch (const std::exception& e) {
        machine->restore();
        std::cerr << "The server stopped: " << e.what() << '\n';
        return 1;
    }
}
