// SPDX-License-Identifier: GPL-2.0-or-later
// The program's cycle and the state it prepares before every login.
#include "kalvor/client.h"

#include <utility>

#include "swap/swap.h"

namespace kalvor_client {

Client::Client(platform::PlayerMachine& machine, std::string gamedir)
    : machine_(machine), gamedir_(std::move(gamedir)) {
    for (auto& line : dialogstate) line.color = pc::kWhite;
}

int Client::run() {
    try {
        try {
            for (bool starting = true;; starting = false) {
                reset();
                firstscreen();
                // No swap file, or an empty one: no server has run here. A directory left
                // unmounted looks just so, and its player would play a game of its own.
                if (starting && filepoint == 0 && !gamedir_.empty()) p_nogame();
                welcome();
                play();  // Alt+X or a lost line: back to the title screen and a fresh login
            }
        } catch (const platform::WindowClosed&) {
            bye();  // the window closed, or a signal: the same way out as Esc
        }
    } catch (const Bye&) {
        return 0;
    }
}

void Client::reset() {
    // Nothing written before this moment is read, not even a verdict left from a former login.
    filepoint = GetEnd();
    nowstate.myscore = 0;
    nowstate.upperscore = 0;
    nowstate.lowerscore = 0;
    nowstate.hidepossibleanswer = 1;  // the answer of a deal already running at login
    for (auto& line : dialogstate) {
        line.str[0] = '\0';
        line.color = pc::kWhite;
    }
    for (auto& line : talkstate) line.str[0] = '\0';
    nowtop3_topn = 0;
    initkeystate();
}

void Client::bye() {
    machine_.close();
    throw Bye{};
}

}  // namespace kalvor_client
