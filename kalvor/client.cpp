#include "kalvor/client.h"

namespace kalvor_client {

Client::Client(platform::PlayerMachine& machine) : machine_(machine) {}

int Client::run() {
    machine_.close();
    return 0;
}

}  // namespace kalvor_client
