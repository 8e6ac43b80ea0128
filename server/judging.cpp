// SPDX-License-Identifier: GPL-2.0-or-later
// Judging an answer: the evaluator's verdict, then the numbers used, then the value; the score,
// the verdict to the player and the mark on the console.
#include <algorithm>
#include <cmath>
#include <cstdio>

#include "arith/js.h"
#include "platform/pc/ticks.h"
#include "server/server.h"
#include "swap/swap.h"

namespace kalvor_server {

using messages::WrongReason;

namespace {

// The value sent with a wrong value: truncated toward zero, clamped to 16 bits, 0 when it is
// not a number at all, so that no answer text can upset the judging.
int16_t sentvalue(float da) {
    if (!std::isfinite(da)) return 0;
    if (da >= 32767.0f) return 32767;
    if (da <= -32768.0f) return -32768;
    return static_cast<int16_t>(da);
}

bool isdigitbyte(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int16_t Server::playeranswer(const char* name, const char* answerstr) {
    const int16_t w = searchplayer(name);
    if (w == -1) {
        Send(messages::kServer, name, messages::only(messages::kLostLine).text);
        return -1;
    }
    if (answerstr[0] == messages::kNoAnswerClaim) {
        if (nowstate.haveanswer == 0) {
            right(w);
        } else {
            wrong(w, WrongReason::kClaim, 0);
        }
        return 0;
    }
    // The expression follows the second byte of the body; a body of "f" alone has none.
    const char* expression = answerstr[0] != 0 ? answerstr + 1 : answerstr;
    float da = 0.0f;
    if (Js(expression, &da) == -1) {
        wrong(w, WrongReason::kBroken, 0);
        return 0;
    }
    if (comp4num(expression) == 0) {
        wrong(w, WrongReason::kNumbers, 0);
        return 0;
    }
    if (da == 24.0f) {
        right(w);
    } else {
        wrong(w, WrongReason::kValue, sentvalue(da));
    }
    return 0;
}

int16_t Server::comp4num(const char* str) const {
    int16_t strnum[4];
    int16_t l = 0;
    int16_t numt = 0;
    // Every maximal run of digits is a number, read in wrapping 16-bit arithmetic; the
    // terminating zero ends the last one.
    for (size_t i = 0;; ++i) {
        const char c = str[i];
        if (isdigitbyte(c)) numt = static_cast<int16_t>(numt * 10 + (c - '0'));
        if (i > 0 && isdigitbyte(str[i - 1]) && !isdigitbyte(c)) {
            if (l == 4) return 0;
            strnum[l++] = numt;
            numt = 0;
        }
        if (c == 0) break;
    }
    if (l != 4) return 0;
    int16_t sourcenum[4];
    std::copy(nowstate.num, nowstate.num + 4, sourcenum);
    std::sort(strnum, strnum + 4);
    std::sort(sourcenum, sourcenum + 4);
    return std::equal(strnum, strnum + 4, sourcenum) ? 1 : 0;
}

void Server::right(int16_t w) {
    const int32_t now = machine_.ticks();
    if (nowstate.rightplayernumber == 0) nowstate.firstfinishedtime = now;
    ++nowstate.finishedplayernumber;
    ++nowstate.rightplayernumber;
    const int32_t later = ticks::seconds(now - nowstate.firstfinishedtime);
    const int16_t detascore = static_cast<int16_t>(later > 40 ? 10 : 50 - later);

    PlayerData& player = playerdatas[w];
    player.score = static_cast<int16_t>(std::min(player.score + detascore, 9999));

    const messages::Body temp = messages::right({detascore, nowstate.rightplayernumber, later});
    Send(messages::kServer, player.name, temp.text);

    char text[8];
    std::snprintf(text, sizeof text, "+%02d", detascore);
    mark(w, pc::kRed, text);
}

void Server::wrong(int16_t w, WrongReason errorcode, int16_t da) {
    ++nowstate.finishedplayernumber;
    const messages::Body temp = messages::wrong(errorcode, da);
    PlayerData& player = playerdatas[w];
    player.score = static_cast<int16_t>(std::max(player.score - messages::kWrongPoints, 0));
    Send(messages::kServer, player.name, temp.text);
    mark(w, pc::kGreen, "-10");
}

}  // namespace kalvor_server
