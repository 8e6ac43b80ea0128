// SPDX-License-Identifier: GPL-2.0-or-later
// The deal cycle: deal, drop the absent, broadcast, let the players answer, show the answer.
#include <algorithm>
#include <cstring>

#include "arith/answer24.h"
#include "platform/pc/ticks.h"
#include "server/server.h"
#include "swap/messages.h"
#include "swap/swap.h"

namespace kalvor_server {

namespace {

// The first tick after `tick` on which the time display is drawn.
int32_t next_time_display(int32_t tick) {
    return (tick / ticks::kTimeDisplay + 1) * ticks::kTimeDisplay;
}

}  // namespace

void Server::play() {
    nextreceivetime = 0;
    for (;;) {
        makestate();
        playernotlogin();
        send_number_and_top3();
        initscreen();
        p_online();
        p_number();
        p_player();
        time_display_settled = false;

        unwokenpolls.forget();
        while (!dealover()) {
            const int32_t now = machine_.ticks();
            unwokenpolls.catch_up(now, nextreceivetime);
            // Once it shows no time left, and while nothing else is drawn, the time display's
            // redraw would draw what is there: it is done but not woken for.
            if (now % ticks::kTimeDisplay == 0) time_display_settled = p_limittime() == 0;
            if (machine_.ticks() >= nextreceivetime) {
                // A poll that would find nothing new passes as one that found nothing.
                if (UnwokenPolls::may_pass(heldcount == 0)) {
                    pollgaveway = false;
                } else if (receivewaiting() > 0) {
                    time_display_settled = false;
                }
                // A poll that gave way to the display or a key goes on right after it.
                nextreceivetime = machine_.ticks() + (pollgaveway ? 0 : ticks::kPoll);
            }
            const bool key = machine_.key_waiting();
            if (key) time_display_settled = false;
            if (key && machine_.read_key() == 0 && machine_.read_key() == pc::kAltX) bye();
            // Asleep until the next poll, the next redraw of the time display or the deal's end;
            // a key wakes it sooner, and a pass that ran late goes round again at once.
            if (!key && !dealover()) machine_.idle_until(nextdue(now));
        }

        send_possibleanswer();
        pause();
    }
}

bool Server::dealover() {
    // With nobody online the deal waits, past its time if need be, for the first login.
    return (machine_.ticks() >= nowstate.endtime ||
            nowstate.finishedplayernumber >= nowstate.thisplayernumber) &&
           nowplayernumber != 0;
}

int32_t Server::nextdue(int32_t passtick) {
    // The time display is drawn on ticks that are multiples of its period: the next one after the
    // tick this pass looked at, even if the pass itself ran into it; settled, it needs no wake.
    // Neither does a poll that would find nothing new.
    int32_t due = unwokenpolls.wake_for(nextreceivetime, machine_.ticks(), heldcount == 0);
    if (!time_display_settled) due = std::min(due, next_time_display(passtick));
    if (nowplayernumber != 0 && nowstate.endtime > passtick) due = std::min(due, nowstate.endtime);
    return due;
}

int Server::receivewaiting() {
    // The poll gives way at the next tick on which the time display is due, and to a key;
    // whatever comes after the deal's end belongs to the next deal.
    const int32_t giveway = next_time_display(machine_.ticks());
    int handled = 0;
    pollgaveway = false;
    while (receiveone()) {
        ++handled;
        // In the pause no display is due and no key is looked at: it gives way at its next poll.
        if (pausing && handled < kMostHeld && machine_.ticks() < giveway) continue;
        if (pausing) break;
        if (dealover()) break;
        if (machine_.ticks() >= giveway || machine_.key_waiting()) {
            pollgaveway = true;
            break;
        }
    }
    return handled;
}

bool Server::receiveone() {
    char from[11];
    char message[101];
    if (!nextrecord(from, message)) return false;
    // A sender with a comma cannot be a recipient: no reply could be sent, so none is tried.
    if (std::strchr(from, ',') != nullptr) return true;
    if (pausing && holdforthedeal(from, message)) return true;
    switch (message[0]) {
        case messages::kLogin:
            ifrepeatname(from);
            break;
        case messages::kRollCall:
            sendhisscore(from);
            break;
        case messages::kAnswer:
            playeranswer(from, message + 1);
            break;
        case messages::kProbe:
            Send(messages::kServer, messages::kStartingServer,
                 messages::only(messages::kServerRunning).text);
            break;
        default:
            break;
    }
    return true;
}

void Server::makestate() {
    float ok[4];
    char tstr[100];
    do {
        for (int i = 0; i < 4; ++i) {
            nowstate.num[i] = static_cast<int16_t>(random_.next() % 13 + 1);
            ok[i] = static_cast<float>(nowstate.num[i]);
        }
        nowstate.haveanswer = answer24(ok, tstr);
    } while (cannoanswer != 1 && nowstate.haveanswer != 1);
    if (nowstate.haveanswer == 1) {
        size_t n = 0;
        while (n < sizeof nowstate.possibleanswer - 1 && tstr[n] != 0) ++n;
        std::memcpy(nowstate.possibleanswer, tstr, n);
        nowstate.possibleanswer[n] = 0;
    }
    nowstate.endtime = machine_.ticks() + ticks::kAnswering;
    nowstate.count = static_cast<int16_t>(std::min(nowstate.count + 1, 999));
}

int Server::fc_playerdatas(const PlayerData& a, const PlayerData& b) {
    if (a.logined != b.logined) return b.logined - a.logined;
    return b.score - a.score;
}

void Server::sortplayers() {
    std::sort(playerdatas, playerdatas + nowplayernumber,
              [](const PlayerData& a, const PlayerData& b) { return fc_playerdatas(a, b) < 0; });
}

void Server::playernotlogin() {
    sortplayers();
    while (nowplayernumber > 0 && playerdatas[nowplayernumber - 1].logined == 0) --nowplayernumber;
    for (int16_t i = 0; i < nowplayernumber; ++i) playerdatas[i].logined = 0;
    nowstate.finishedplayernumber = 0;
    nowstate.rightplayernumber = 0;
    nowstate.thisplayernumber = nowplayernumber;
}

void Server::send_number_and_top3() {
    messages::Deal deal;
    std::copy(nowstate.num, nowstate.num + 4, deal.num);
    deal.players = nowplayernumber;
    deal.topn = std::min<int16_t>(nowplayernumber, messages::kMostTop);
    for (int16_t i = 0; i < deal.topn; ++i) {
        std::memcpy(deal.top[i].name, playerdatas[i].name, 10);
        deal.top[i].score = playerdatas[i].score;
    }
    // The players' time runs to the next deal: the answering time left and the pause after it.
    deal.seconds = ticks::seconds(nowstate.endtime - machine_.ticks()) + ticks::kDealPauseSeconds;
    Send(messages::kServer, messages::kAll, messages::deal(deal).text);
}

void Server::send_possibleanswer() {
    const messages::Body temp =
        messages::possible_answer(nowstate.haveanswer == 1 ? nowstate.possibleanswer : "No Answer");
    Send(messages::kServer, messages::kAll, temp.text);
}

}  // namespace kalvor_server
