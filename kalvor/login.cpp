// SPDX-License-Identifier: GPL-2.0-or-later
// The title screen, the login dialog with its name field, the tunes and the keyboard helpers.
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <string_view>

#include "kalvor/client.h"
#include "swap/messages.h"
#include "swap/swap.h"

namespace kalvor_client {

namespace {

struct Tone {
    int hertz;
    int32_t until;  // ticks after the tune's start
};

// Tune 0: the login dialog's signal; 1: a new deal; 2: the line is lost, a short falling signal.
constexpr Tone kTune0[] = {{700, 2}, {500, 4}};
constexpr Tone kTune1[] = {{400, 2}, {600, 4}, {700, 6}};
constexpr Tone kTune2[] = {{900, 2}, {600, 4}, {300, 6}};

// The login dialog's text for a verdict: the login text and the verdict's lines under it.
std::string with_verdict(std::string_view verdict) {
    return std::string(kLoggingIn) + "\n" + std::string(verdict);
}

}  // namespace

int16_t Client::ischar(int c) { return static_cast<int8_t>(c) >= 32 ? 1 : 0; }

void Client::clearkeybuff() {
    // The PC's buffer holds 15 keystrokes, so 15 reads empty it.
    for (int i = 0; i < pc::kKeyboardBuffer; ++i) {
        if (machine_.key_waiting()) machine_.read_key();
    }
}

void Client::ring(int16_t n) {
    const Tone* tones = nullptr;
    size_t count = 0;
    switch (n) {
        case 0:
            tones = kTune0;
            count = std::size(kTune0);
            break;
        case 1:
            tones = kTune1;
            count = std::size(kTune1);
            break;
        case 2:
            tones = kTune2;
            count = std::size(kTune2);
            break;
        default:
            return;
    }
    const int32_t t = now();
    for (size_t i = 0; i < count; ++i) {
        machine_.sound(tones[i].hertz);
        while (int64_t{now()} - t < tones[i].until) machine_.idle_until(t + tones[i].until);
    }
    machine_.nosound();
}

void Client::firstscreen() {
    auto& f = machine_.frame();
    f.clear();
    color(pc::kLightBlue);
    f.bar(100, 10, 540, 180);
    color(pc::kWhite);
    f.rectangle(100, 10, 540, 176);
    f.rectangle(101, 11, 539, 175);
    color(pc::kBlack);
    f.bar(140, 45, 520, 160);
    color(pc::kLightGrey);
    f.bar(120, 25, 505, 145);
    color(pc::kWhite);
    f.rectangle(120, 25, 505, 143);
    color(pc::kBlack);
    f.bar(180, 50, 440, 100);
    color(pc::kRed);
    f.bar(170, 40, 430, 90);
    constexpr std::string_view title = "KALVOR GAME";
    color(pc::kYellow);
    text(304 - 12 * static_cast<int>(title.size()), 50, title, 3);
}

void Client::p_nogame() {
    // Below the login dialog, which never draws there: the notice stays while the player logs in.
    // The directory is cut from its front to fit, since its end names it best.
    constexpr std::string_view head = "No game in ";
    constexpr std::string_view tail = " yet:";
    constexpr size_t columns = (605 - 25) / 8;
    std::string dir;
    for (const char c : gamedir_) dir += c >= 32 && c <= 126 ? c : '?';  // as it reads in ASCII
    const size_t room = columns - head.size() - tail.size();
    if (dir.size() > room) dir = "..." + dir.substr(dir.size() - (room - 3));
    const std::string first = std::string(head) + dir + std::string(tail);
    const std::string_view lines[] = {first, "is the room's directory mounted?"};
    textwindowlines(lines, 2, pc::kYellow, 20, 390, 610, 430, pc::kBrown);
}

int16_t Client::input(int16_t x, int16_t y, char* str, int16_t length, int16_t bc) {
    auto& f = machine_.frame();
    int16_t len = 0;
    str[0] = '\0';
    int16_t guangbiao = 0;  // the cursor's phase: 1 shows it at the next redraw
    int32_t next = 0;
    for (;;) {
        if (now() >= next) {
            next = now() + ticks::kCursorBlink;
            color(bc);
            f.bar(x, y, x + 8 * length + 20, y + 15);
            color(pc::kWhite);
            text(x + 10, y + 3, str);
            if (guangbiao == 1) text(x + 10 + 8 * len, y + 3, "_");
            guangbiao = static_cast<int16_t>(1 - guangbiao);
        }
        if (!machine_.key_waiting()) {
            machine_.idle_until(next);  // the cursor's next blink, or a key
            continue;
        }
        const int c = machine_.read_key();
        if (c == 0) {
            if (machine_.read_key() == pc::kLeft && len > 0) str[--len] = '\0';  // as Backspace
        } else if (c == pc::kBackspace) {
            if (len > 0) str[--len] = '\0';
        } else if (c == pc::kEnter) {
            if (len > 0) return 1;
            ring(0);
        } else if (c == pc::kEsc) {
            return 0;
        } else if (ischar(c) && c != ',') {  // a comma would be refused as a sender name
            if (len < length) {
                str[len++] = static_cast<char>(c);
                str[len] = '\0';
            }
        }
    }
}

void Client::welcome() {
    int16_t flag = 0;  // 1 accepted, 2 name in use, 3 server full
    clearkeybuff();
    while (flag != 1) {
        drawwindow(200, 220, 440, 350, pc::kBlue);
        color(pc::kWhite);
        text(284, 330, "ESC: Exit");
        textwindow("Enter your name, please:", pc::kYellow, 220, 250, 420, 310, pc::kRed);
        if (input(280, 280, myname, kNameLength, pc::kGreen) == 0) bye();
        textwindow(kLoggingIn, pc::kLightGreen, 220, 250, 420, 310, pc::kRed);
        Send(myname, messages::kServer, messages::only(messages::kLogin).text);
        const int32_t startlogintime = now();
        do {
            machine_.sleep_seconds(1);
            char from[11];
            char message[101];
            if (Receive(from, myname, message, &filepoint) == 1 &&
                std::strcmp(from, messages::kServer) == 0) {
                if (message[0] == messages::kLoginAccepted) {
                    textwindow(with_verdict("Successful!"), pc::kLightGreen, 220, 250, 420, 310,
                               pc::kRed);
                    ring(0);
                    machine_.sleep_seconds(1);
                    flag = 1;
                    std::snprintf(receivemyname, sizeof receivemyname, "%s,ALL", myname);
                    const int32_t s = messages::read_login_accepted(message + 1);
                    const int32_t t = now();
                    nowstate.starttime = t;
                    nowstate.endtime = static_cast<int32_t>(int64_t{t} + ticks::of_seconds(s));
                } else if (message[0] == messages::kNameTaken) {
                    flag = 2;
                } else if (message[0] == messages::kServerFull) {
                    flag = 3;
                }
            }
        } while (flag == 0 && int64_t{now()} - startlogintime < ticks::kLoginWait);

        const char* failure = nullptr;
        if (flag == 0) {
            failure = "Sorry, no server running.\nAny key to return...";
        } else if (flag == 2) {
            failure = "The name has been used.\nTry another one,please...";
        } else if (flag == 3) {
            failure = "Server is full.\nTry again later, please...";
        }
        if (failure != nullptr) {
            textwindow(with_verdict(failure), pc::kLightGreen, 220, 250, 420, 310, pc::kRed);
            ring(0);
            clearkeybuff();
            machine_.read_key();  // one byte: of an extended key the scan code stays waiting
            flag = 0;
        }
    }
}

}  // namespace kalvor_client
