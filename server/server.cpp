// SPDX-License-Identifier: GPL-2.0-or-later
// Start-up of the server: the question, the probe for a running server, and the way out.
#include "server/server.h"

#include <cstring>

#include "platform/pc/ticks.h"
#include "swap/messages.h"
#include "swap/swap.h"

namespace kalvor_server {

namespace {
// Thrown by bye and caught in run, so that leaving unwinds instead of ending the process.
struct Leave {};
}  // namespace

Server::Server(platform::ServerMachine& machine) : machine_(machine) {}

int Server::run() {
    try {
        reset();
        random_.seed(machine_.time_of_day() & 0xFFFFu);
        welcome();
        if (tryserver() == -1) {
            machine_.text_colour(pc::kYellow);
            machine_.text_background(pc::kBlue);
            writeat(29, machine_.row() + 1, "Sorry, Server Exist!");
            readkey();
            bye();
        }
        initscreen();
        play();
    } catch (const Leave&) {
        return 0;
    }
}

void Server::reset() {
    filepoint = GetEnd();
    nowplayernumber = 0;
}

void Server::welcome() {
    machine_.text_background(pc::kBlack);
    machine_.text_colour(pc::kWhite);
    machine_.clear();
    machine_.text_background(pc::kMagenta);
    char stars[78];
    std::memset(stars, '*', 77);
    stars[77] = 0;
    writeat(1, 20, stars);
    machine_.text_background(pc::kGreen);
    char dashes[31];
    std::memset(dashes, '-', 30);
    dashes[30] = 0;
    writeat(23, 5, dashes);
    writeat(23, 6, "*        Kalvor Server       *");
    writeat(23, 7, dashes);
    machine_.text_background(pc::kRed);
    writeat(19, 9, "Can a group of numbers be NoAnswer(Y/N)");

    int key;
    do {
        key = readkey();
    } while (key != 'y' && key != 'Y' && key != 'n' && key != 'N' && key != pc::kEsc);
    if (key == pc::kEsc) bye();

    machine_.text_background(pc::kGreen);
    machine_.text_colour(pc::kWhite);
    const char typed[2] = {static_cast<char>(key), 0};
    writeat(58, 9, typed);
    cannoanswer = (key == 'y' || key == 'Y') ? 1 : 0;
}

int16_t Server::tryserver() {
    machine_.text_background(pc::kBlue);
    machine_.text_colour(pc::kWhite);
    writeat(29, 11, "Starting SERVER...");
    Send(messages::kStartingServer, messages::kServer, messages::only(messages::kProbe).text);
    machine_.sleep_seconds(5);

    char from[11];
    char message[101];
    if (Receive(from, messages::kStartingServer, message, &filepoint) == 1 &&
        message[0] == messages::kServerRunning) {
        return -1;
    }
    return 0;
}

void Server::bye() {
    machine_.text_colour(pc::kLightGrey);
    machine_.text_background(pc::kBlack);
    machine_.clear();
    throw Leave{};
}

int Server::readkey() {
    // Nothing else is due while a key is awaited: wake for the key, and only now and then without.
    constexpr int32_t kAwhile = 10 * ticks::kPerSecond;
    while (!machine_.key_waiting()) machine_.idle_until(machine_.ticks() + kAwhile);
    return machine_.read_key();
}

}  // namespace kalvor_server
