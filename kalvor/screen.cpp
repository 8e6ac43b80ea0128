// SPDX-License-Identifier: GPL-2.0-or-later
// The playing screen: its panels, the dialog and talk logs, the time bar with its finishing rule,
// the announcement of a deal and the lost-line screen.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "kalvor/client.h"
#include "swap/messages.h"

namespace kalvor_client {

namespace {

// Copies at most room - 1 bytes and the end mark: a longer line is cut, never written past its
// store.
void copy_cut(char* to, size_t room, std::string_view from) {
    const size_t n = std::min(from.size(), room - 1);
    std::memcpy(to, from.data(), n);
    to[n] = '\0';
}

}  // namespace

void Client::p_playfirst() {
    machine_.frame().clear();
    drawwindow(10, 10, 628, 478, pc::kBlue);
    drawwindow(50, 15, 580, 50, pc::kRed);
    constexpr std::string_view title = "Kalvor Game";
    const int half = 12 * static_cast<int>(title.size());
    color(pc::kBlack);
    text(316 - half, 25, title, 3);
    color(pc::kYellow);
    text(315 - half, 24, title, 3);
    p_title("Alt+X : Exit", pc::kRed, pc::kWhite, 20, 466, 610);
    p_talk();
    p_operationwindow();
    p_top3();
    p_score();
    p_nowplayernum();

    char hello[kLineRoom];
    std::snprintf(hello, sizeof hello, "Hi, %s. Welcome to KALVORGAME!", myname);
    adddialog(hello, pc::kYellow);
    adddialog("", pc::kLightGreen);
    adddialog("You will get four numbers each time, please use", pc::kLightGreen);
    adddialog(" '+ - * / ( )' to make them be 24, or show that", pc::kLightGreen);
    adddialog(" it is No Answer.", pc::kLightGreen);
    adddialog("The earlier you finish it, the more score you", pc::kLightGreen);
    adddialog(" can get! Try to be the first one, ^_*, OK?", pc::kLightGreen);
    adddialog("", pc::kLightGreen);
    adddialog("Best wishes! A moment, please...", pc::kWhite);
    p_dialog();
}

void Client::adddialog(const char* str, int16_t c) {
    for (int i = 0; i + 1 < kDialogLines; ++i) dialogstate[i] = dialogstate[i + 1];
    copy_cut(dialogstate[kDialogLines - 1].str, kLineRoom, str);
    dialogstate[kDialogLines - 1].color = c;
}

void Client::p_dialog() {
    p_title("Dialog", pc::kGreen, pc::kYellow, 230, 70, 605);
    drawwindow(220, 80, 615, 220, pc::kDarkGrey);
    for (int i = 0; i < kDialogLines; ++i) {
        color(dialogstate[i].color);
        text(230, 80 + 10 * i, dialogstate[i].str);  // one line each, whatever bytes it holds
    }
}

void Client::talk(const char* from, const char* message) {
    for (int i = 0; i + 1 < kTalkLines; ++i) talkstate[i] = talkstate[i + 1];
    char line[10 + 3 + 100 + 1];
    std::snprintf(line, sizeof line, "%s : %s", from, message);
    copy_cut(talkstate[kTalkLines - 1].str, kLineRoom, line);
    if (talkheld) {
        talkwaiting = true;
        return;
    }
    p_talk();
}

void Client::drawheldtalk() {
    if (talkwaiting) p_talk();
    talkwaiting = false;
}

void Client::p_talk() {
    std::string_view lines[kTalkLines];
    for (int k = 0; k < kTalkLines; ++k) lines[k] = talkstate[k].str;
    p_title("Talking", pc::kBlack, pc::kYellow, 20, 370, 610);
    textwindowlines(lines, kTalkLines, pc::kWhite, 20, 380, 610, 450, pc::kCyan);
}

void Client::p_top3() {
    char entries[3][40];
    std::string_view lines[3];
    const int n = std::clamp<int>(nowtop3_topn, 0, 3);
    for (int k = 0; k < n; ++k) {
        std::snprintf(entries[k], sizeof entries[k], "%-12s%07d", nowtop3[k].name,
                      nowtop3[k].score);
        lines[k] = entries[k];
    }
    textwindowlines(lines, n, pc::kWhite, 20, 80, 200, 130, pc::kMagenta);
    p_title("TOP3", pc::kYellow, pc::kRed, 30, 70, 190);
}

void Client::p_score() {
    char text_[160];
    std::snprintf(text_, sizeof text_,
                  "You are      :  No.%02d\nUpper score  :%7d\nYour score   :%7d\n"
                  "Lower score  :%7d",
                  nowstate.mc, nowstate.upperscore, nowstate.myscore, nowstate.lowerscore);
    textwindow(text_, pc::kWhite, 20, 160, 200, 220, pc::kCyan);
    p_title("SCORE", pc::kYellow, pc::kRed, 30, 150, 190);
}

void Client::p_nowplayernum() {
    char text_[32];
    std::snprintf(text_, sizeof text_, "%2d online", nowstate.nowplayernumber);
    textwindow(text_, pc::kLightRed, 505, 320, 615, 350, pc::kDarkGrey);
}

void Client::p_percent() {
    static constexpr const char* kStates[] = {" Logining...", "Answering...", "Finishing..."};
    textwindow(kStates[std::clamp<int>(static_cast<int>(doing), 0, 2)], pc::kLightGreen, 505, 250,
               615, 300, pc::kBrown);

    // In 64 bits and clamped: a client left open for days, or a period of no length or one
    // that ends before it starts, shows a full bar rather than dividing by zero or overflowing.
    const int64_t t = now();
    const int64_t period = int64_t{nowstate.endtime} - nowstate.starttime;
    int64_t percent = 100;
    if (period > 0) percent = std::clamp<int64_t>((t - nowstate.starttime) * 100 / period, 0, 100);
    percentdrawn = percent;

    auto& f = machine_.frame();
    color(pc::kBlack);
    f.bar(515, 280, 605, 290);
    color(pc::kGreen);
    f.rectangle(515, 280, 596, 290);
    color(pc::kRed);
    f.rectangle(596, 280, 605, 290);  // the red end zone
    const int x2 = static_cast<int>(std::min<int64_t>(516 + percent * 90 / 100, 604));
    color(pc::kYellow);
    f.bar(516, 281, x2, 289);
}

// The finishing rule: with fewer than 90 ticks left the answer line closes, whatever the phase.
void Client::checkfinishing() {
    if (int64_t{nowstate.endtime} - now() < ticks::kFinishing) setdoing(Phase::kFinishing);
}

void Client::p_number() {
    announce_numbers();
    ring(1);
}

void Client::announce_numbers() {
    static constexpr const char* kGreetings[] = {"Begin!", "Hi!", "Attention!", "Look!"};
    adddialog("", pc::kYellow);
    char line[kLineRoom];
    std::snprintf(line, sizeof line, "%s The four numbers here:", kGreetings[random_.next() % 4]);
    adddialog(line, pc::kYellow);
    std::snprintf(line, sizeof line, " %d %d %d %d", nowstate.num[0], nowstate.num[1],
                  nowstate.num[2], nowstate.num[3]);
    adddialog(line, pc::kLightGreen);
    adddialog("Give the answer, please...", pc::kYellow);
    p_dialog();
}

void Client::p_possibleanswer(const char* possibleanswer) {
    if (messages::says_no_answer(possibleanswer)) {
        adddialog("The real answer is 'No Answer'.", pc::kLightGreen);
    } else {
        char line[21 + 100 + 1];
        std::snprintf(line, sizeof line, "A possible answer is:%s", possibleanswer);
        adddialog(line, pc::kLightGreen);  // cut to the line's room when the answer is very long
    }
    p_dialog();
}

void Client::loseline() {
    machine_.frame().clear();
    textwindow("Lose line!", pc::kYellow, 275, 150, 365, 180, pc::kRed);
    ring(2);
}

}  // namespace kalvor_client
