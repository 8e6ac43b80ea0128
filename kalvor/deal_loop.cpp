// SPDX-License-Identifier: GPL-2.0-or-later
// The playing loop: the time bar every 18 ticks, a poll of the swap file every 10, the key step
// on every pass; and the handlers of the records it reads.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "kalvor/client.h"
#include "swap/messages.h"
#include "swap/swap.h"

namespace kalvor_client {

const char* ordinal_suffix(int32_t place) {
    const int64_t p = place < 0 ? -int64_t{place} : int64_t{place};
    if (p % 100 >= 11 && p % 100 <= 13) return "th";
    switch (p % 10) {
        case 1:
            return "st";
        case 2:
            return "nd";
        case 3:
            return "rd";
        default:
            return "th";
    }
}

int16_t Client::play() {
    nextreceivetime = 0;
    nextp_percenttime = 0;
    setdoing(Phase::kWaiting);
    dealheard = false;
    silencefrom = now();
    silencetold = false;
    timebardrawn = {};
    p_playfirst();
    unwokenpolls.forget();
    for (;;) {
        // Polls the sleep let pass, finding nothing new, pass as if each had run on its tick.
        unwokenpolls.catch_up(now(), nextreceivetime);
        // A redraw of the time bar that would leave the frame as it is is not woken for: its
        // turns pass as if each had come on its tick.
        const int64_t behind = int64_t{now()} - nextp_percenttime;
        if (behind >= 0 && timebar_settled(nextp_percenttime)) {
            nextp_percenttime = static_cast<int32_t>(
                nextp_percenttime + (behind / ticks::kTimeBar + 1) * ticks::kTimeBar);
        }
        // Both timers restart from the tick count read after the work is done.
        if (now() >= nextp_percenttime) {
            const Phase drawn = doing;
            p_percent();
            checkfinishing();
            nextp_percenttime = now() + ticks::kTimeBar;
            note_timebar_drawn(drawn);
        }
        if (now() >= nextreceivetime && UnwokenPolls::may_pass(true)) {
            // One that would find nothing new passes as one that found nothing.
            nextreceivetime = now() + ticks::kPoll;
        } else if (now() >= nextreceivetime) {
            // Every waiting record, unless they keep the loop for a tick (a flood of chat): then
            // the keys, the window and the time bar have their turn, and the poll goes on at once.
            const int32_t giveway = now() + 1;
            bool more = false;
            char from[11];
            char message[101];
            talkheld = true;
            while (Receive(from, receivemyname, message, &filepoint) == 1) {
                if (message[0] != messages::kChat) drawheldtalk();
                if (handle(from, message)) {
                    talkheld = false;
                    drawheldtalk();
                    return 1;
                }
                if (now() >= giveway) {
                    more = true;
                    break;
                }
            }
            talkheld = false;
            drawheldtalk();
            nextreceivetime = more ? now() : now() + ticks::kPoll;
        }
        checksilence();
        if (doingkey() == 1) return 1;
        // Asleep until the next redraw of the time bar, the next poll or the end of the chat
        // block, whichever comes first; a key or a window event wakes it sooner.
        if (!machine_.key_waiting()) machine_.idle_until(nextdue());
    }
}

int32_t Client::nextdue() {
    int32_t due = unwokenpolls.wake_for(nextreceivetime, now(), true);
    if (!timebar_settled(nextp_percenttime)) due = std::min(due, nextp_percenttime);
    // The talk box turns magenta on the first tick after the block (see doingkey).
    if (needp_cantalk == 1) due = std::min(due, nextcantalktime + 1);
    // The time bar wakes the loop every 18 ticks anyway: this adds at most one wake-up.
    if (!silencetold) {
        due = static_cast<int32_t>(std::min<int64_t>(due, int64_t{silencefrom} + ticks::kSilence));
    }
    return due;
}

void Client::note_timebar_drawn(Phase drawn) {
    const platform::Frame& f = machine_.frame();
    const int64_t t = now();
    timebardrawn.settles = percentdrawn == 100 && drawn == Phase::kFinishing &&
                           doing == Phase::kFinishing &&
                           int64_t{nowstate.endtime} - t < ticks::kFinishing;
    timebardrawn.generation = f.generation();
    timebardrawn.colour = f.colour();
    timebardrawn.fill = f.fill();
    timebardrawn.talkopen = t > nextcantalktime;
    timebardrawn.nextcantalktime = nextcantalktime;
    timebardrawn.starttime = nowstate.starttime;
    timebardrawn.endtime = nowstate.endtime;
}

bool Client::timebar_settled(int32_t tick) const {
    const TimeBarDrawn& d = timebardrawn;
    const platform::Frame& f = machine_.frame();
    if (!d.settles || f.generation() != d.generation || f.colour() != d.colour ||
        f.fill() != d.fill || d.nextcantalktime != nextcantalktime ||
        d.starttime != nowstate.starttime || d.endtime != nowstate.endtime ||
        doing != Phase::kFinishing) {
        return false;
    }
    // Full and finishing at the last redraw stay so at every later tick; the talk box's colour
    // stays too once the chat block is over.
    return d.talkopen == (tick > nextcantalktime);
}

void Client::checksilence() {
    // While playing the game has no time-out of its own: the time bar runs out, "Finishing..."
    // stays, and a player would wait for a server that has gone.
    if (silencetold || int64_t{now()} - silencefrom < ticks::kSilence) return;
    silencetold = true;
    adddialog("", pc::kLightRed);
    adddialog("No new deal: the server seems to have stopped.", pc::kLightRed);
    p_dialog();
}

bool Client::handle(const char* from, const char* message) {
    const char kind = message[0];
    if (kind == '\0') return false;
    const char* body = message + 1;
    if (kind == messages::kChat) {
        talk(from, body);
        return false;
    }
    // Everything else is the server's word, and anybody can write a record.
    if (std::strcmp(from, messages::kServer) != 0) return false;
    switch (kind) {
        case messages::kDeal: {
            // A burst of deals is one deal with the last one's numbers: one tune and one roll-call
            // answer, so that a flood of forged deals neither freezes the keys through a tune each
            // nor fills the server's queue with roll-call answers.
            const bool burst = dealheard && int64_t{now()} - lastdealtime < ticks::kDealBurst;
            donumandtop3(body);
            silencefrom = now();  // the server is there: a later silence is told anew
            silencetold = false;
            if (!burst) sendimhere();
            p_nowplayernum();
            p_top3();
            if (burst) {
                announce_numbers();
            } else {
                dealheard = true;
                lastdealtime = now();
                p_number();
            }
            setdoing(Phase::kAnswering);
            break;
        }
        case messages::kLostLine:
            loseline();
            return true;
        case messages::kStanding:
            myscore(body);
            break;
        case messages::kRight:
            right(body);
            nowstate.hidepossibleanswer = 1;
            break;
        case messages::kWrong:
            wrong(body);
            break;
        case messages::kPossibleAnswer:
            if (nowstate.hidepossibleanswer == 0) p_possibleanswer(body);
            break;
        default:
            break;
    }
    return false;
}

void Client::donumandtop3(const char* message) {
    const messages::Deal deal = messages::read_deal(message);
    std::copy(deal.num, deal.num + 4, nowstate.num);
    nowstate.nowplayernumber = deal.players;
    nowtop3_topn = deal.topn;
    for (int16_t k = 0; k < deal.topn; ++k) {
        std::memcpy(nowtop3[k].name, deal.top[k].name, sizeof nowtop3[k].name);
        nowtop3[k].score = deal.top[k].score;
    }
    nowstate.endtime = static_cast<int32_t>(int64_t{now()} + ticks::of_seconds(deal.seconds));
    nowstate.starttime = now();
    nowstate.hidepossibleanswer = 0;
}

void Client::sendimhere() {
    Send(myname, messages::kServer, messages::only(messages::kRollCall).text);
}

void Client::myscore(const char* message) {
    const messages::Standing s = messages::read_standing(message);
    nowstate.myscore = s.score;
    nowstate.upperscore = s.upper;
    nowstate.lowerscore = s.lower;
    nowstate.mc = s.rank;
    p_score();
}

void Client::right(const char* message) {
    static constexpr const char* kCheers[] = {"Congratulations!", "Good!", "Great!"};
    const messages::Right verdict = messages::read_right(message);
    const int16_t deltascore = static_cast<int16_t>(verdict.points);
    const int16_t finishedplayernumber = static_cast<int16_t>(verdict.place);
    const int16_t later = static_cast<int16_t>(verdict.later);
    char line[kLineRoom];
    std::snprintf(line, sizeof line, "%s You are right!", kCheers[random_.next() % 3]);
    adddialog(line, pc::kWhite);
    std::snprintf(line, sizeof line, "You are the %d%s one who finished it this time.",
                  finishedplayernumber, ordinal_suffix(finishedplayernumber));
    adddialog(line, pc::kLightGreen);
    std::snprintf(line, sizeof line, "Score: +%d", deltascore);
    adddialog(line, pc::kLightGreen);
    if (finishedplayernumber != 1) {
        std::snprintf(line, sizeof line, "Later than the first one: %d seconds.", later);
        adddialog(line, pc::kLightGreen);
    }
    p_dialog();
}

void Client::wrong(const char* message) {
    using messages::WrongReason;
    const messages::Wrong verdict = messages::read_wrong(message);
    char line[kLineRoom];
    if (verdict.reason == WrongReason::kBroken) {
        adddialog("Sorry, your answer has something wrong.", pc::kYellow);
    } else if (verdict.reason == WrongReason::kValue) {
        std::snprintf(line, sizeof line, "Wrong answer, yours is:%d", verdict.value);
        adddialog(line, pc::kYellow);
    } else if (verdict.reason == WrongReason::kClaim) {
        adddialog("Sorry, there is an answer, but you said it is", pc::kYellow);
        adddialog(" 'No Answer'.", pc::kWhite);
    } else if (verdict.reason == WrongReason::kNumbers) {
        adddialog("Wrong 4 numbers!", pc::kYellow);
    }
    const int16_t deltascore = verdict.points;
    std::snprintf(line, sizeof line, "Score: -%d", deltascore);
    adddialog(line, pc::kLightGreen);
    adddialog("Wait for the real answer, please...", pc::kYellow);
    p_dialog();
}

}  // namespace kalvor_client
