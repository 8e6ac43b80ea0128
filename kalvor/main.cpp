// The player's program: the game on the real machine, an SDL2 window with sound.
#include <cstdio>
#include <memory>
#include <string>

#include "kalvor/client.h"
#include "platform/sdl_machine.h"
#include "swap/swap.h"

namespace {

platform::SdlMachine* the_machine = nullptr;

// A broken swap file ends the program: the window goes first, then the library says why.
void close_window() {
    if (the_machine != nullptr) the_machine->close();
}

}  // namespace

int main() {
    std::string error;
    std::unique_ptr<platform::SdlMachine> machine = platform::SdlMachine::open(error);
    if (!machine) {
        std::fprintf(stderr, "kalvor: cannot open a window: %s\n", error.c_str());
        return 1;
    }
    the_machine = machine.get();
    Swp_sethook(close_window);
    const int code = kalvor_client::Client(*machine).run();
    machine->close();
    return code;
}
