// SPDX-License-Identifier: GPL-2.0-or-later
// The server's console while dealing: title, status line, the grid of 45 player slots, exit hint.
#include <cstdio>

#include "platform/pc/ticks.h"
#include "server/server.h"

namespace kalvor_server {

// The text takes whatever colours were set last, so callers choose them first. Column comes before
// row, both counted from 1.
void Server::writeat(int column, int row, const char* text) {
    machine_.go_to(column, row);
    machine_.write(text);
}

void Server::initscreen() {
    machine_.text_background(pc::kBlack);
    machine_.clear();
    machine_.text_background(pc::kBlue);
    machine_.text_colour(pc::kYellow);
    writeat(1, 1, "                              * KALVOR SERVER *                               ");
    machine_.text_background(pc::kRed);
    writeat(35, 23, "Alt+X : Exit");
}

void Server::p_online() {
    char text[32];
    std::snprintf(text, sizeof text, " %2d Online ", nowplayernumber);
    machine_.text_colour(pc::kWhite);
    machine_.text_background(pc::kBrown);
    writeat(8, 4, text);
}

// makestate caps the count at 999, so the three-digit field never widens.
void Server::p_number() {
    char text[64];
    std::snprintf(text, sizeof text, " PLAY %03d : %02d %02d %02d %02d ", nowstate.count,
                  nowstate.num[0], nowstate.num[1], nowstate.num[2], nowstate.num[3]);
    machine_.text_colour(pc::kWhite);
    machine_.text_background(pc::kBrown);
    writeat(26, 4, text);
}

// Returns the seconds it drew, never below 0: play takes a 0 as the sign that redrawing would
// change nothing and stops waking for it.
int32_t Server::p_limittime() {
    int32_t left = ticks::seconds(nowstate.endtime - machine_.ticks());
    if (left < 0) left = 0;  // a deal waiting for its first player has run past its time
    char text[24];
    std::snprintf(text, sizeof text, "Limit Time:%3d", static_cast<int>(left));
    machine_.text_background(pc::kBrown);
    machine_.text_colour(pc::kWhite);
    writeat(57, 4, text);
    return left;
}

// Slots run down a column of 15 rows, then on to the next column 23 cells to the right: slot 17
// gives x = 1 * 23 + 6 = 29 and y = 2 + 6 = 8.
void Server::jsw(int16_t i, int16_t& x, int16_t& y) {
    x = static_cast<int16_t>((i / 15) * 23 + 6);
    y = static_cast<int16_t>(i % 15 + 6);
}

// Draws every slot, used or not, so rows of players who were dropped are blanked. A login redraws
// it in mid-deal too, which also wipes the verdicts shown so far; sorting may have moved their
// players to other slots.
void Server::p_player() {
    for (int16_t i = 0; i < kGridSlots; ++i) {
        int16_t x, y;
        jsw(i, x, y);
        const bool used = i < nowplayernumber;
        char text[32];

        machine_.text_colour(pc::kYellow);
        machine_.text_background(pc::kBlack);
        std::snprintf(text, sizeof text, "%02d ", i + 1);
        writeat(x, y, text);
        machine_.text_background(pc::kBlue);
        // Padded to ten cells so that a short name covers a longer one drawn there before.
        std::snprintf(text, sizeof text, "%-10s", used ? playerdatas[i].name : "");
        machine_.write(text);
        machine_.text_background(pc::kBlack);
        machine_.write(" ");
        machine_.text_background(pc::kBlue);
        if (used) {
            std::snprintf(text, sizeof text, "%04d", playerdatas[i].score);
        } else {
            // As wide as a score, which judging keeps within 0 to 9999.
            std::snprintf(text, sizeof text, "    ");
        }
        machine_.write(text);
        machine_.text_background(pc::kBlack);
        machine_.write(" ");
        machine_.text_background(pc::kBlue);
        // The mark field starts 3 + 10 + 1 + 4 + 1 = 19 cells into the slot, the offset mark
        // writes at.
        machine_.write("   ");
    }
}

// A judged answer: the slot number recoloured and the verdict in the mark field, in the text
// colour the console has at that moment.
void Server::mark(int16_t w, int background, const char* text) {
    // A player beyond the grid has no cell to mark; the score and the reply were dealt with before
    // this call.
    if (w >= kGridSlots) return;
    int16_t x, y;
    jsw(w, x, y);
    char number[8];
    std::snprintf(number, sizeof number, "%02d", w + 1);
    machine_.text_background(background);
    writeat(x, y, number);
    writeat(x + 19, y, text);
}

}  // namespace kalvor_server
