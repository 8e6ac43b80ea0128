// SPDX-License-Identifier: GPL-2.0-or-later
// The pause between two deals. The player's program waits 72 ticks for its login's verdict, and a
// login that came in the pause would otherwise wait the whole pause before the next deal read it:
// so the file is polled in the pause too, on a timer of its own, and logins and probes are
// answered there as in a deal. Roll calls and answers read meanwhile belong to the next deal, as
// they did when they waited in the file: they are held, in their order, and handled first by its
// polls. The pause lasts as long, and the deal's own polls come on the ticks they did.
#include <cstring>

#include "platform/pc/ticks.h"
#include "server/server.h"
#include "swap/messages.h"
#include "swap/swap.h"

namespace kalvor_server {

void Server::pause() {
    // The deal's poll timer goes on after the pause as if the pause had not polled.
    const int32_t dealpoll = nextreceivetime;
    int32_t nextpoll = machine_.ticks();
    pausing = true;
    machine_.begin_pause(ticks::kDealPauseSeconds);
    while (machine_.pause_until(nextpoll)) {
        if (machine_.ticks() < nextpoll) continue;
        nextreceivetime = nextpoll;
        receivewaiting();
        nextpoll = machine_.ticks() + ticks::kPoll;
    }
    pausing = false;
    nextreceivetime = dealpoll;
}

bool Server::nextrecord(char* from, char* message) {
    if (!pausing && heldcount > 0) {
        const HeldRecord& h = held[heldfirst];
        std::memcpy(from, h.from, sizeof h.from);
        std::memcpy(message, h.message, sizeof h.message);
        heldfirst = static_cast<int16_t>((heldfirst + 1) % kMostHeld);
        --heldcount;
        return true;
    }
    // Full: the rest waits in the file, as everything did in the pause before.
    if (pausing && heldcount == kMostHeld) return false;
    return Receive(from, messages::kServer, message, &filepoint) == 1;
}

bool Server::holdforthedeal(const char* from, const char* message) {
    if (message[0] == messages::kLogin || message[0] == messages::kProbe) return false;
    // Other kinds are dropped unread in a deal too.
    if (message[0] != messages::kRollCall && message[0] != messages::kAnswer) return true;
    HeldRecord& h = held[(heldfirst + heldcount) % kMostHeld];
    std::memcpy(h.from, from, sizeof h.from);
    std::memcpy(h.message, message, sizeof h.message);
    ++heldcount;
    return true;
}

}  // namespace kalvor_server
