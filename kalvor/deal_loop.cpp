// The playing loop: the time bar every 18 ticks, a poll of the swap file every 10, the key step
// on every pass; and the handlers of the records it reads.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kalvor/body_reader.h"
#include "kalvor/client.h"
#include "swap/swap.h"

namespace kalvor_client {

const char* ordinal_suffix(int32_t place) {
    const int64_t p = place < 0 ? -int64_t{place} : int64_t{place};
    if (p % 100 >= 11 && p % 100 <= 13) return "th";
    switch (p % 10) {
    case 1: return "st";
    case 2: return "nd";
    case 3: return "rd";
    default: return "th";
    }
}

int16_t Client::play() {
    nextreceivetime = 0;
    nextp_percenttime = 0;
    doing = 0;
    p_playfirst();
    for (;;) {
        // Both timers restart from the tick count read after the work is done.
        if (now() >= nextp_percenttime) {
            p_percent();
            nextp_percenttime = now() + kPercentTicks;
        }
        if (now() >= nextreceivetime) {
            char from[11];
            char message[101];
            while (Receive(from, receivemyname, message, &filepoint) == 1) {
                if (handle(from, message)) return 1;
            }
            nextreceivetime = now() + kPollTicks;
        }
        if (doingkey() == 1) return 1;
        // Nothing more to do before the next tick or key.
        if (!machine_.key_waiting()) machine_.idle();
    }
}

bool Client::handle(const char* from, const char* message) {
    const char kind = message[0];
    if (kind == '\0') return false;
    const char* body = message + 1;
    if (kind == 's') {
        talk(from, body);
        return false;
    }
    // Everything else is the server's word, and anybody can write a record.
    if (std::strcmp(from, "SERVER") != 0) return false;
    switch (kind) {
    case 'g':
        donumandtop3(body);
        sendimhere();
        p_nowplayernum();
        p_top3();
        p_number();
        doing = 1;
        p_cansend();
        break;
    case 'r':
        loseline();
        return true;
    case 'h': myscore(body); break;
    case 'k':
        right(body);
        nowstate.right = 1;
        break;
    case 'l': wrong(body); break;
    case 'v':
        if (nowstate.right == 0) p_possibleanswer(body);
        break;
    default: break;
    }
    return false;
}

void Client::donumandtop3(const char* message) {
    BodyReader r(message);
    for (auto& n : nowstate.num) n = r.byte_field();
    nowstate.nowplayernumber = r.byte_field();
    // The count says how many entries follow; trust it only as far as the body holds them.
    int16_t topn = std::clamp<int16_t>(r.byte_field(), 0, 3);
    topn = std::min<int16_t>(topn, static_cast<int16_t>(r.remaining() / 15));
    nowtop3_topn = topn;
    for (int16_t k = 0; k < topn; ++k) {
        r.name_field(nowtop3[k].name);
        nowtop3[k].score = static_cast<int16_t>(r.digits(5));
    }
    const int32_t s = r.digits(3);
    nowstate.endtime = static_cast<int32_t>(int64_t{now()} + 18 * int64_t{s});
    nowstate.starttime = now();
    nowstate.right = 0;
}

void Client::sendimhere() { Send(myname, "SERVER", "e"); }

void Client::myscore(const char* message) {
    BodyReader r(message);
    nowstate.myscore = static_cast<int16_t>(r.digits(5));
    nowstate.upperscore = static_cast<int16_t>(r.digits(5));
    nowstate.lowerscore = static_cast<int16_t>(r.digits(5));
    nowstate.mc = static_cast<int16_t>(r.digits(3));
    p_score();
}

void Client::right(const char* message) {
    static constexpr const char* kCheers[] = {"Congratulations!", "Good!", "Great!"};
    BodyReader r(message);
    const int16_t deltascore = static_cast<int16_t>(r.digits(3));
    const int16_t finishedplayernumber = static_cast<int16_t>(r.digits(3));
    const int16_t later = static_cast<int16_t>(r.digits(3));
    char line[kLineRoom];
    std::snprintf(line, sizeof line, "%s You are right!", kCheers[random_.next() % 3]);
    adddialog(line, 15);
    std::snprintf(line, sizeof line, "You are the %d%s one who finished it this time.",
                  finishedplayernumber, ordinal_suffix(finishedplayernumber));
    adddialog(line, 10);
    std::snprintf(line, sizeof line, "Score: +%d", deltascore);
    adddialog(line, 10);
    if (finishedplayernumber != 1) {
        std::snprintf(line, sizeof line, "Later than the first one: %d seconds.", later);
        adddialog(line, 10);
    }
    p_dialog();
}

void Client::wrong(const char* message) {
    BodyReader r(message);
    char line[kLineRoom];
    switch (r.letter()) {
    case 'm': adddialog("Sorry, your answer has something wrong.", 14); break;
    case 'n': {
        // The value itself, as wide as the field carries it.
        const int32_t youranswer = r.digits(5);
        std::snprintf(line, sizeof line, "Wrong answer, yours is:%d", youranswer);
        adddialog(line, 14);
        break;
    }
    case 't':
        adddialog("Sorry, there is an answer, but you said it is", 14);
        adddialog(" 'No Answer'.", 15);
        break;
    case 'u': adddialog("Wrong 4 numbers!", 14); break;
    default: break;
    }
    const int16_t deltascore = static_cast<int16_t>(r.digits(2));
    std::snprintf(line, sizeof line, "Score: -%d", deltascore);
    adddialog(line, 10);
    adddialog("Wait for the real answer, please...", 14);
    p_dialog();
}

}  // namespace kalvor_client
