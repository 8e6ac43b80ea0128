/*
 * Plays the server's console for a test on a grid of cells in memory. Output goes through a cursor
 * and a current pair of colours, which write and clear put into the cells, and text and screen
 * read the characters back. Waiting is left to a scripted clock whose actions run as time moves
 * on; the presses among them fill the key queue that read_key empties. A count of presses links
 * the two sides, since a change in it ends idle_until early.
 */
#include "platform/fake_server_machine.h"

namespace platform {

// Gives the cells defined contents for a test that reads the screen before the game has cleared
// it.
FakeServerMachine::FakeServerMachine() {
    for (auto& line : cells_) {
        for (auto& c : line) c = Cell{' ', 7, 0};
    }
}

int32_t FakeServerMachine::ticks() {
    clock_.count_pass();
    return clock_.now();
}

void FakeServerMachine::clear() {
    for (auto& line : cells_) {
        for (auto& c : line) {
            // The blanks take the current colours, so a coloured background has to be chosen
            // before clearing.
            c = Cell{' ', static_cast<uint8_t>(colour_), static_cast<uint8_t>(background_)};
        }
    }
    column_ = 1;
    row_ = 1;
}

// Colours wrap instead of being refused: the text keeps four bits and the background three, so a
// background of 9 becomes 1.
void FakeServerMachine::text_colour(int colour) { colour_ = colour & 15; }
void FakeServerMachine::text_background(int colour) { background_ = colour & 7; }

void FakeServerMachine::go_to(int column, int row) {
    // A PC console ignores a position outside the screen.
    if (column < 1 || column > kConsoleColumns || row < 1 || row > kConsoleRows) return;
    column_ = column;
    row_ = row;
}

void FakeServerMachine::write(std::string_view bytes) {
    for (char b : bytes) {
        // Past the last cell nothing is shown; the game never writes there.
        if (row_ > kConsoleRows) return;
        // Positions count from 1 as on the console, the arrays from 0.
        cells_[row_ - 1][column_ - 1] = Cell{static_cast<uint8_t>(b), static_cast<uint8_t>(colour_),
                                             static_cast<uint8_t>(background_)};
        // Filling the last column moves the cursor to the start of the next row at once, before
        // another byte arrives. Nothing scrolls: after the last cell the row is kConsoleRows + 1,
        // and writes show nothing until go_to or clear brings the cursor back.
        if (++column_ > kConsoleColumns) {
            column_ = 1;
            ++row_;
        }
    }
}

// Can be one more than kConsoleRows, once the last cell has been written.
int FakeServerMachine::row() { return row_; }

bool FakeServerMachine::key_waiting() {
    clock_.count_pass();
    return !keys_.empty();
}

int FakeServerMachine::read_key() {
    // Each idle lets scripted actions run, and one of them may press the key. With none left the
    // wait could not end, so it throws.
    while (keys_.empty()) {
        if (!clock_.has_actions()) throw FakeMachineStop("the game waits for a key nobody presses");
        idle();
    }
    const int code = keys_.front();
    keys_.pop_front();
    return code;
}

void FakeServerMachine::idle_until(int32_t tick) {
    // Remembers the count so that keys already waiting do not end the sleep, only a new press.
    const int64_t before = presses_;
    clock_.idle_until(tick, [this, before] { return presses_ != before; });
}
void FakeServerMachine::sleep_seconds(int seconds) { clock_.sleep(seconds); }

void FakeServerMachine::at_tick(int32_t tick, std::function<void()> action) {
    clock_.at_tick(tick, std::move(action));
}

void FakeServerMachine::press(std::initializer_list<int> codes) {
    keys_.insert(keys_.end(), codes.begin(), codes.end());
    ++presses_;
}

void FakeServerMachine::press_at(int32_t tick, std::initializer_list<int> codes) {
    // The list's elements do not outlive the call, while the action runs later and needs its own
    // copy.
    std::vector<int> copy(codes);
    at_tick(tick, [this, copy] {
        keys_.insert(keys_.end(), copy.begin(), copy.end());
        ++presses_;
    });
}

// Does no range check: column and row must lie within the screen, counted from 1.
const Cell& FakeServerMachine::cell(int column, int row) const {
    return cells_[row - 1][column - 1];
}

std::string FakeServerMachine::text(int column, int row, int length) const {
    std::string out;
    // A length beyond the right edge is cut off there, so the result may be shorter than asked
    // for.
    for (int i = 0; i < length && column + i <= kConsoleColumns; ++i) {
        out += static_cast<char>(cell(column + i, row).byte);
    }
    return out;
}

std::string FakeServerMachine::screen() const {
    std::string out;
    for (int r = 1; r <= kConsoleRows; ++r) out += text(1, r, kConsoleColumns) + "\n";
    return out;
}

}  // namespace platform
