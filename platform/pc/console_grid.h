// SPDX-License-Identifier: GPL-2.0-or-later
// The PC's 80x25 colour text console as cells: what the terminal machine shows and what the fake
// machine lets the tests read, the very same code. Writing wraps at the right edge to the next
// row; past the last cell nothing is kept; a position outside the screen is ignored.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/server_machine.h"

namespace platform {

struct Cell {
    uint8_t byte = ' ';
    uint8_t colour = 7;      // text colour 0..15
    uint8_t background = 0;  // 0..7
    bool operator==(const Cell&) const = default;
};

class ConsoleGrid {
public:
    // Blanks in the current colours everywhere; the cursor goes to (1, 1).
    void clear();
    void text_colour(int colour) { colour_ = colour & 15; }
    void text_background(int colour) { background_ = colour & 7; }
    void go_to(int column, int row);
    // The bytes at the cursor, which moves on; `shown(column, row)` hears of every cell written.
    template <class Shown>
    void write(std::string_view bytes, Shown&& shown) {
        for (char b : bytes) {
            if (row_ > kConsoleRows) return;  // past the last cell nothing is shown
            cells_[row_ - 1][column_ - 1] =
                Cell{static_cast<uint8_t>(b), static_cast<uint8_t>(colour_),
                     static_cast<uint8_t>(background_)};
            shown(column_, row_);
            if (++column_ > kConsoleColumns) {
                column_ = 1;
                ++row_;
            }
        }
    }
    void write(std::string_view bytes) {
        write(bytes, [](int, int) {});
    }

    const Cell& cell(int column, int row) const { return cells_[row - 1][column - 1]; }
    int row() const { return row_; }
    int column() const { return column_; }
    int colour() const { return colour_; }
    int background() const { return background_; }

private:
    Cell cells_[kConsoleRows][kConsoleColumns];
    int column_ = 1;
    int row_ = 1;
    int colour_ = 7;
    int background_ = 0;
};

}  // namespace platform
