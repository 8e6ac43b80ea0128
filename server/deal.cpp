// The deal cycle: deal, drop the absent, broadcast, let the players answer, show the answer.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "arith/answer24.h"
#include "server/server.h"
#include "swap/swap.h"

namespace kalvor_server {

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

        // With nobody online the deal waits, past its time if need be, for the first login.
        while (!((machine_.ticks() >= nowstate.endtime ||
                  nowstate.finishedplayernumber >= nowstate.thisplayernumber) &&
                 nowplayernumber != 0)) {
            bool busy = false;
            if (machine_.ticks() % 10 == 0) p_limittime();
            if (machine_.ticks() >= nextreceivetime) {
                busy = receiveone();
                nextreceivetime = machine_.ticks() + kPollTicks;
            }
            if (machine_.key_waiting()) {
                busy = true;
                if (machine_.read_key() == 0 && machine_.read_key() == 45) bye();  // Alt+X
            }
            if (!busy) machine_.idle();
        }

        send_possibleanswer();
        machine_.sleep_seconds(3);
    }
}

bool Server::receiveone() {
    char from[11];
    char message[101];
    if (Receive(from, "SERVER", message, &filepoint) != 1) return false;
    // A sender with a comma cannot be a recipient: no reply could be sent, so none is tried.
    if (std::strchr(from, ',') != nullptr) return true;
    switch (message[0]) {
        case 'o': ifrepeatname(from); break;
        case 'e': sendhisscore(from); break;
        case 'f': playeranswer(from, message + 1); break;
        case 'w': Send("SERVER", "$$$$$$$", "x"); break;
        default: break;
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
    nowstate.endtime = machine_.ticks() + kAnswerTicks;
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
    char temp[75];
    int16_t templ = 0;
    temp[templ++] = 'g';
    for (int16_t n : nowstate.num) temp[templ++] = static_cast<char>('0' + n);
    // One-byte fields: 200 players travel as 0xF8.
    temp[templ++] = static_cast<char>('0' + nowplayernumber);
    const int16_t top = std::min<int16_t>(nowplayernumber, 3);
    temp[templ++] = static_cast<char>('0' + top);
    for (int16_t i = 0; i < top; ++i) {
        for (int b = 0; b < 10; ++b) {
            const char c = playerdatas[i].name[b];
            temp[templ++] = c == 0 ? static_cast<char>(0xFF) : c;
        }
        addnumber(temp, &templ, playerdatas[i].score, 5);
    }
    addnumber(temp, &templ, (nowstate.endtime - machine_.ticks()) / 18 + 3, 3);
    temp[templ] = 0;
    Send("SERVER", "ALL", temp);
}

void Server::send_possibleanswer() {
    char temp[100];
    std::snprintf(temp, sizeof temp, "v%s",
                  nowstate.haveanswer == 1 ? nowstate.possibleanswer : "No Answer");
    Send("SERVER", "ALL", temp);
}

}  // namespace kalvor_server
