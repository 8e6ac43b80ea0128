// The server program: the game on the terminal it was started in.
#include <exception>
#include <iostream>
#include <string>

#include "platform/terminal_machine.h"
#include "server/server.h"
#include "swap/swap.h"

int main() {
    std::string error;
    const auto machine = platform::TerminalMachine::open(error);
    if (!machine) {
        std::cerr << error << '\n';
        return 1;
    }
    // A broken swap file ends the program inside the library: the terminal goes back first.
    Swp_sethook(&platform::TerminalMachine::restore_open_terminal);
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
