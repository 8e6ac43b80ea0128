// The player's program: title screen, login dialog, playing screen with its deal loop and
// operation panel. Everything it knows lives in one Client object built on the machine it is
// handed; it talks to the server only through the swap file.
#pragma once

#include "platform/player_machine.h"

namespace kalvor_client {

class Client {
public:
    explicit Client(platform::PlayerMachine& machine);

    // The whole program: reset -> title screen -> login -> play, again and again, until Esc at
    // the name entry. Returns the exit code (0).
    int run();

private:
    platform::PlayerMachine& machine_;
};

}  // namespace kalvor_client
