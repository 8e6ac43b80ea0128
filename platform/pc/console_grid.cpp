// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/pc/console_grid.h"

namespace platform {

void ConsoleGrid::clear() {
    for (auto& line : cells_) {
        for (Cell& c : line) {
            c = Cell{' ', static_cast<uint8_t>(colour_), static_cast<uint8_t>(background_)};
        }
    }
    column_ = 1;
    row_ = 1;
}

void ConsoleGrid::go_to(int column, int row) {
    // A PC console ignores a position outside the screen.
    if (column < 1 || column > kConsoleColumns || row < 1 || row > kConsoleRows) return;
    column_ = column;
    row_ = row;
}

}  // namespace platform
