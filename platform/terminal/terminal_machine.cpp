// SPDX-License-Identifier: GPL-2.0-or-later
#include "platform/terminal/terminal_machine.h"

#include <langinfo.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <cwchar>

#include "platform/terminal/ncurses_wide.h"
#include "platform/terminal/terminal_charset.h"

namespace platform {

namespace {

// Signals that end the server. Their handler only notes the signal; it is let through only while
// the machine waits, and the waiting code gives the terminal back before the program ends.
constexpr int kLeavingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Job control, handled the same way: Ctrl+Z gives the terminal back before the server stops, and
// a continue takes it again.
constexpr int kJobSignals[] = {SIGTSTP, SIGCONT};

volatile std::sig_atomic_t pending_signal = 0;
volatile std::sig_atomic_t pending_stop = 0;
volatile std::sig_atomic_t pending_continue = 0;

extern "C" void note_signal(int signal) { pending_signal = signal; }
extern "C" void note_job_signal(int signal) {
    if (signal == SIGTSTP) pending_stop = 1;
    if (signal == SIGCONT) pending_continue = 1;
}

TerminalMachine* open_machine = nullptr;

// ncurses waits this long after an Esc for the rest of a key's sequence, and the machine as long
// again before it takes a lone Esc as the Esc key.
constexpr int kEscapeMillis = 25;
constexpr auto kSequenceGrace = std::chrono::milliseconds(kEscapeMillis);

// How often a server whose terminal is given back looks whether it has it again.
constexpr auto kLookAgain = std::chrono::milliseconds(200);

SCREEN* screen_of(void* screen) { return static_cast<SCREEN*>(screen); }

}  // namespace

std::unique_ptr<TerminalMachine> TerminalMachine::open(std::string& error) {
    if (isatty(STDOUT_FILENO) == 0) {
        error = "The server must run in a terminal, and its standard output is not one.";
        return nullptr;
    }
    if (isatty(STDIN_FILENO) == 0) {
        error = "The server must run in a terminal, and its standard input is not one.";
        return nullptr;
    }
    std::unique_ptr<TerminalMachine> machine(new TerminalMachine());
    if (!machine->start(error)) return nullptr;
    return machine;
}

bool TerminalMachine::start(std::string& error) {
    std::setlocale(LC_ALL, "");
    unicode_ = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    keys_ = PcKeyDecoder(!unicode_);
    for (int b = 0; b < 256; ++b) {
        const char32_t glyph = shown_glyph(static_cast<uint8_t>(b), unicode_);
        // A glyph the terminal's locale cannot show one column wide is a '?'.
        glyphs_[b] = wcwidth(static_cast<wchar_t>(glyph)) == 1 ? static_cast<wchar_t>(glyph) : L'?';
    }

    // The handlers go in before ncurses starts, so that it leaves these signals to us. A signal
    // the server was started with ignored (nohup) stays ignored.
    sigemptyset(&handled_);
    auto note_unless_ignored = [this](int s) {
        struct sigaction before {};
        sigaction(s, nullptr, &before);
        if (before.sa_handler != SIG_IGN) sigaddset(&handled_, s);
    };
    for (int s : kLeavingSignals) note_unless_ignored(s);
    for (int s : kJobSignals) note_unless_ignored(s);
    struct sigaction action {};
    action.sa_mask = handled_;
    for (int s : kLeavingSignals) {
        action.sa_handler = note_signal;
        if (sigismember(&handled_, s) == 1) sigaction(s, &action, nullptr);
    }
    for (int s : kJobSignals) {
        action.sa_handler = note_job_signal;
        if (sigismember(&handled_, s) == 1) sigaction(s, &action, nullptr);
    }
    sigprocmask(SIG_BLOCK, &handled_, &wait_mask_);
    for (int s : kLeavingSignals) sigdelset(&wait_mask_, s);
    for (int s : kJobSignals) sigdelset(&wait_mask_, s);

    // A terminal that is not the controlling one (su -c, setsid) sends its signals to another
    // process group: the server reads their keys itself.
    detached_ = tcgetpgrp(STDIN_FILENO) == -1 && errno == ENOTTY;
    if (termios modes{}; detached_ && tcgetattr(STDIN_FILENO, &modes) == 0) {
        auto key = [&modes](int index) {
            return modes.c_cc[index] == _POSIX_VDISABLE ? -1 : static_cast<int>(modes.c_cc[index]);
        };
        interrupt_key_ = key(VINTR);
        quit_key_ = key(VQUIT);
        suspend_key_ = key(VSUSP);
    }

    const char* term = std::getenv("TERM");
    SCREEN* screen = newterm(nullptr, stdout, stdin);
    if (screen == nullptr) {
        error = term == nullptr || *term == 0
                    ? std::string("The server cannot drive this terminal: TERM is not set.")
                    : std::string(
                          "The server cannot drive this terminal: ncurses does not know "
                          "the terminal type \"") +
                          term + "\" (set TERM to one it knows, such as xterm).";
        give_back_signals();
        return false;
    }
    screen_ = screen;
    open_ = true;
    open_machine = this;
    // A terminal that cannot place the cursor (TERM=dumb) would show nothing at all.
    const char* place = tigetstr(const_cast<char*>("cup"));
    if (place == nullptr || place == reinterpret_cast<char*>(-1)) {
        restore();
        error = std::string("The server cannot drive this terminal: the terminal type \"") +
                (term != nullptr ? term : "") +
                "\" cannot place the cursor (set TERM to one that can, such as xterm).";
        return false;
    }

    if (detached_) {
        raw();  // the signal keys come to the server as bytes
    } else {
        cbreak();  // Ctrl+C still interrupts
    }
    noecho();
    nonl();  // Enter reads as 13, as on the PC
    intrflush(stdscr, FALSE);
    keypad(stdscr, TRUE);
    meta(stdscr, TRUE);
    nodelay(stdscr, TRUE);
    leaveok(stdscr, TRUE);
    curs_set(0);
    set_escdelay(kEscapeMillis);

    if (has_colors()) {
        start_color();
        depth_ = colour_depth(COLORS, COLOR_PAIRS);
        colour_pairs_ = COLOR_PAIRS;
        for (int pair = 1; pair <= last_pair(depth_, colour_pairs_); ++pair) {
            const PairColours c = pair_colours(pair, depth_);
            init_pair(static_cast<short>(pair), static_cast<short>(c.text),
                      static_cast<short>(c.background));
        }
    }
    erase();
    repaint();
    return true;
}

TerminalMachine::~TerminalMachine() {
    restore();
    if (screen_ != nullptr) delscreen(screen_of(screen_));
}

void TerminalMachine::restore() {
    if (!open_) return;
    open_ = false;
    if (open_machine == this) open_machine = nullptr;
    if (!given_back_) endwin();
    std::fflush(stdout);
    give_back_signals();
}

bool TerminalMachine::in_foreground() const {
    // Only the controlling terminal has a foreground to be out of: another one (su -c, setsid)
    // stops nobody for reading or setting its modes, and no shell takes it by job control.
    for (const int fd : {STDIN_FILENO, STDOUT_FILENO}) {
        const pid_t group = tcgetpgrp(fd);
        if (group == -1 ? errno != ENOTTY : group != getpgrp()) return false;
    }
    return true;
}

void TerminalMachine::give_back_terminal() {
    // From the background the terminal is the shell's, and setting its modes would stop us. A
    // shell may take it between the look and the setting (it sees the rest of the job stop at
    // once): SIGTTOU blocked, the setting is done rather than stopping the server there.
    if (in_foreground()) {
        sigset_t ttou, before;
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &before);
        endwin();
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    std::fflush(stdout);
    given_back_ = true;
}

void TerminalMachine::take_terminal() {
    // The first refresh after endwin sets every mode anew, whatever was done meanwhile (given
    // back from the background, ncurses was not ended).
    if (isendwin() == FALSE) endwin();
    given_back_ = false;
    clearok(curscr, TRUE);
    erase();
    repaint();
    refresh();
}

void TerminalMachine::stop() {
    give_back_terminal();
    // A continue since the stop was asked for (the shell's fg came before the server saw its
    // Ctrl+Z) means it is over already: stopping now would wait for a second continue.
    sigset_t waiting;
    sigpending(&waiting);
    if (pending_continue != 0 || sigismember(&waiting, SIGCONT) == 1) return;
    // Stopped as the signal's own action stops a program; here again once continued.
    signal(SIGTSTP, SIG_DFL);
    sigset_t tstp;
    sigemptyset(&tstp);
    sigaddset(&tstp, SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &tstp, nullptr);
    std::raise(SIGTSTP);
    sigprocmask(SIG_BLOCK, &tstp, nullptr);
    struct sigaction action {};
    action.sa_handler = note_job_signal;
    action.sa_mask = handled_;
    sigaction(SIGTSTP, &action, nullptr);
}

void TerminalMachine::give_back_signals() {
    // From here a leaving signal ends the program the ordinary way.
    for (int s : kLeavingSignals) {
        if (sigismember(&handled_, s) == 1) signal(s, SIG_DFL);
    }
    for (int s : kJobSignals) {
        if (sigismember(&handled_, s) == 1) signal(s, SIG_DFL);
    }
    sigprocmask(SIG_UNBLOCK, &handled_, nullptr);
    sigemptyset(&handled_);
}

void TerminalMachine::restore_open_terminal() {
    if (open_machine != nullptr) open_machine->restore();
}

// ---- Console

void TerminalMachine::clear() {
    grid_.clear();
    repaint();
}

void TerminalMachine::go_to(int column, int row) { grid_.go_to(column, row); }

void TerminalMachine::write(std::string_view bytes) {
    grid_.write(bytes, [this](int column, int row) { draw(column, row); });
}

void TerminalMachine::draw(int column, int row) {
    if (!open_ || row > LINES || column > COLS) return;  // beyond a small terminal's edge
    const Cell& cell = grid_.cell(column, row);
    const CellColour look = cell_colour(cell.colour, cell.background, depth_, colour_pairs_);
    attr_t attributes = A_NORMAL;
    if (look.bold) attributes |= A_BOLD;
    if (look.reverse) attributes |= A_REVERSE;
    const wchar_t text[2] = {glyphs_[cell.byte], L'\0'};
    cchar_t shown;
    setcchar(&shown, text, attributes, static_cast<short>(look.pair), nullptr);
    // The bottom-right corner of the terminal reports an error although the cell is written.
    mvwadd_wch(stdscr, row - 1, column - 1, &shown);
}

void TerminalMachine::repaint() {
    for (int r = 1; r <= kConsoleRows; ++r) {
        for (int c = 1; c <= kConsoleColumns; ++c) draw(c, r);
    }
}

// ---- Keyboard

void TerminalMachine::read_keys() {
    // Reading from the background would stop the server (SIGTTIN): the keys are the shell's.
    if (given_back_) return;
    if (detached_) follow_size();
    const auto now = std::chrono::steady_clock::now();
    for (;;) {
        wint_t ch = 0;
        const int got = wget_wch(stdscr, &ch);
        if (got == ERR) break;
        last_input_ = now;
        if (got == OK && signal_key(ch)) continue;
        if (got == KEY_CODE_YES) {
            if (ch == KEY_RESIZE) {
                // A new size is not a key: show what fits now.
                erase();
                repaint();
            } else {
                keys_.function_key(static_cast<int>(ch));
            }
        } else {
            keys_.character(static_cast<char32_t>(ch));
        }
    }
    if (keys_.waiting() && now >= sequence_deadline()) keys_.quiet();
}

bool TerminalMachine::signal_key(wint_t ch) {
    if (!detached_) return false;
    const int key = static_cast<int>(ch);
    // Ctrl+Z is never a key for the game; without job control nobody could continue a stop.
    if (key == suspend_key_) return true;
    const int signal = key == interrupt_key_ ? SIGINT : key == quit_key_ ? SIGQUIT : 0;
    if (signal == 0) return false;
    // As the signal would: nothing when the server was started with it ignored.
    if (sigismember(&handled_, signal) == 1) leave_on_signal(signal);
    return true;
}

void TerminalMachine::follow_size() {
    winsize size{};
    if (ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) != 0 || size.ws_row == 0 || size.ws_col == 0) {
        return;
    }
    if (size.ws_row == LINES && size.ws_col == COLS) return;
    resize_term(size.ws_row, size.ws_col);
    erase();
    repaint();  // shown by the next read
}

TerminalMachine::TimePoint TerminalMachine::sequence_deadline() const {
    return last_input_ + kSequenceGrace;
}

bool TerminalMachine::key_waiting() {
    read_keys();
    return !keys_.empty();
}

int TerminalMachine::read_key() {
    show();
    for (;;) {
        read_keys();
        if (!keys_.empty()) return keys_.pop();
        const TimePoint deadline = sequence_deadline();
        wait(keys_.waiting() ? &deadline : nullptr, true);
    }
}

// ---- Time

void TerminalMachine::idle_until(int32_t tick) {
    show();
    read_keys();
    if (!keys_.empty()) return;
    TimePoint deadline = clock_.time_of_tick(tick);
    if (keys_.waiting() && sequence_deadline() < deadline) deadline = sequence_deadline();
    const int change = wake_descriptor_ != nullptr ? wake_descriptor_() : -1;
    if (wait(&deadline, true, change)) read_keys();
}

void TerminalMachine::sleep_seconds(int seconds) {
    show();
    const TimePoint deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    // Keys typed meanwhile stay for later, as in the PC's keyboard buffer: in the terminal, or,
    // where Ctrl+C is a key (detached), in the machine's queue, so that it ends the server now.
    while (std::chrono::steady_clock::now() < deadline) {
        if (wait(&deadline, detached_)) read_keys();
    }
}

void TerminalMachine::begin_pause(int seconds) {
    pause_end_ = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
}

bool TerminalMachine::pause_until(int32_t tick) {
    show();
    const TimePoint deadline = std::min(pause_end_, clock_.time_of_tick(tick));
    // As in sleep_seconds: keys typed meanwhile stay for later.
    while (std::chrono::steady_clock::now() < deadline) {
        if (wait(&deadline, detached_)) read_keys();
    }
    return std::chrono::steady_clock::now() < pause_end_;
}

uint32_t TerminalMachine::time_of_day() { return static_cast<uint32_t>(std::time(nullptr)); }

bool TerminalMachine::wait(const TimePoint* deadline, bool keys, int change) {
    // Only a server in the foreground uses its terminal (started with &, or a shell that took
    // the terminal without a stop the server saw): from the background a read stops it, or fails
    // with EIO where nobody could continue it.
    if (!given_back_ && !in_foreground()) give_back_terminal();
    timespec timeout{};
    // Given back, the server looks now and then whether it has the terminal again: a shell may
    // hand it over only after the continue.
    const TimePoint look_again = std::chrono::steady_clock::now() + kLookAgain;
    if (given_back_ && (deadline == nullptr || *deadline > look_again)) deadline = &look_again;
    if (deadline != nullptr) {
        const auto left = *deadline - std::chrono::steady_clock::now();
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        if (ns > 0) {
            timeout.tv_sec = static_cast<time_t>(ns / 1'000'000'000);
            timeout.tv_nsec = static_cast<long>(ns % 1'000'000'000);
        }
    }
    // While the terminal is given back its keys are the shell's: only a hang-up is ours.
    const bool ours = keys && !given_back_;
    pollfd waited[2] = {{STDIN_FILENO, static_cast<short>(ours ? POLLIN : 0), 0},
                        {change, POLLIN, 0}};
    const pollfd& input = waited[0];
    const nfds_t count = keys ? (change >= 0 ? 2 : 1) : 0;
    const int ready = ppoll(count > 0 ? waited : nullptr, count,
                            deadline != nullptr ? &timeout : nullptr, &wait_mask_);
    check_signals();
    if (ready <= 0 || !keys) return false;
    if ((input.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) leave_on_signal(SIGHUP);
    if (!ours || (input.revents & POLLIN) == 0) return false;
    // Readable with nothing to read is a terminal at its end (end of input, or an error). Keys
    // that do not decode in the locale are bytes all the same, which ncurses reads and drops.
    int waiting = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &waiting) != 0 || waiting <= 0) leave_on_signal(SIGHUP);
    return true;
}

void TerminalMachine::show() {
    if (!given_back_) refresh();
}

void TerminalMachine::check_signals() {
    if (pending_signal != 0) leave_on_signal(pending_signal);
    if (pending_stop != 0) {
        pending_stop = 0;
        stop();
    }
    if (pending_continue != 0) {
        pending_continue = 0;
        // After a stop the server could not see (SIGSTOP), whoever had the terminal meanwhile
        // may have changed it: it is taken again from the start.
        if (!given_back_) give_back_terminal();
    }
    if (given_back_ && in_foreground()) take_terminal();
}

void TerminalMachine::leave_on_signal(int signal) {
    restore();
    // Now with its ordinary effect, so that whoever started the server sees how it ended.
    std::raise(signal);
    std::_Exit(128 + signal);
}

}  // namespace platform
