// SPDX-License-Identifier: GPL-2.0-or-later
// The operation panel: the answer line, the "No Answer" claim and the talk line, with their
// selector dots and send indicators; and the key step that drives them.
#include <cstdio>
#include <cstring>

#include "kalvor/client.h"
#include "swap/messages.h"
#include "swap/swap.h"

namespace kalvor_client {

namespace {
constexpr int kDotX = 45;
// Indexed by keystate.w: 0 is the answer line, 1 "No Answer", 2 the talk line.
constexpr int kDotY[3] = {274, 289, 320};
constexpr const char* kSendArrow = "\x18";  // the PC's up-arrow glyph
}  // namespace

// Each length and its end mark are reset together, since doingkey appends at the length while
// p_keystr prints up to the mark.
void Client::initkeystate() {
    keystate.w = 0;
    keystate.answerl = 0;
    keystate.talkl = 0;
    keystate.answer[0] = '\0';
    keystate.talk[0] = '\0';
}

void Client::p_operationwindow() {
    drawwindow(20, 250, 490, 350, pc::kDarkGrey);
    drawwindow(30, 260, 475, 300, pc::kLightGrey);
    drawwindow(30, 306, 475, 335, pc::kLightGrey);
    p_title("Answer", pc::kBlue, pc::kWhite, 38, 260, 92);
    p_title("Talk", pc::kBlue, pc::kWhite, 38, 306, 76);
    p_keyw();
    p_keystr();
    p_cansend();
}

void Client::p_keyw() {
    auto& f = machine_.frame();
    color(pc::kWhite);
    for (int y : kDotY) f.circle(kDotX, y, 5);
    color(pc::kBlack);
    // The fill spreads until it meets white, so the white rings must be drawn first or the black
    // would run out over the panel.
    for (int y : kDotY) f.flood_fill(kDotX, y, pc::kWhite);  // wipes the former selection's dot too
    color(pc::kLightRed);
    const int y = kDotY[keystate.w];
    f.circle(kDotX, y, 2);
    f.flood_fill(kDotX, y, pc::kLightRed);
}

void Client::p_keystr() {
    auto& f = machine_.frame();
    color(pc::kGreen);
    f.bar(60, 270, 444, 280);
    f.bar(60, 316, 444, 326);
    // Room for a full line, the "_" cursor and the end mark.
    char line[kInputLength + 2];
    color(pc::kWhite);
    std::snprintf(line, sizeof line, "%s_", keystate.answer);
    text(62, 272, line);
    std::snprintf(line, sizeof line, "%s_", keystate.talk);
    text(62, 318, line);
    color(pc::kRed);
    text(60, 287, "No Answer");
}

// Repainting here keeps the send indicators in step with the phase.
void Client::setdoing(Phase next) {
    doing = next;
    p_cansend();
}

void Client::p_cansend() {
    auto& f = machine_.frame();
    color(doing == Phase::kAnswering ? pc::kMagenta : pc::kDarkGrey);
    f.bar(455, 270, 465, 280);
    f.bar(455, 285, 465, 295);
    // The comparison is strict: with nextcantalktime at 500 the box is still grey at tick 500 and
    // magenta at 501, the tick nextdue wakes the loop for.
    color(now() > nextcantalktime ? pc::kMagenta : pc::kDarkGrey);
    f.bar(455, 316, 465, 326);
    // The arrow on each indicator: the answer, "No Answer" and the talk line.
    color(pc::kYellow);
    for (int y : {271, 286, 317}) text(456, y, kSendArrow);
}

// Takes at most one keystroke a call and returns 1 only for Alt+X, which ends play.
int16_t Client::doingkey() {
    KeyState& k = keystate;
    // The talk box turns magenta within one pass of the block's end, key or no key.
    if (needp_cantalk == 1 && now() > nextcantalktime) {
        // Left set, the flag would keep nextdue in the past and the loop would no longer sleep.
        needp_cantalk = 0;
        p_cansend();
    }
    if (!machine_.key_waiting()) return 0;
    const int c = machine_.read_key();

    // Talk can be sent in any phase. During the block Enter matches no branch below, so the typed
    // line stays.
    if (c == pc::kEnter && k.w == 2 && now() > nextcantalktime) {
        // Built before the line is emptied, as the text comes from that buffer.
        const messages::Body message = messages::chat(k.talk);
        k.talkl = 0;
        k.talk[0] = '\0';
        p_keystr();
        Send(myname, messages::kAll, message.text);
        nextcantalktime = now() + ticks::kTalkBlock;
        p_cansend();
        needp_cantalk = 1;
        return 0;
    }
    if (doing == Phase::kAnswering && c == pc::kEnter && k.w == 1) {
        Send(myname, messages::kServer, messages::no_answer_claim().text);
        // Leaving kAnswering stops a second answer until the next deal sets it again.
        setdoing(Phase::kFinishing);
        adddialog("Oh, I think it is 'No Answer', right?", pc::kLightCyan);
        p_dialog();
    } else if (doing == Phase::kAnswering && c == pc::kEnter && k.w == 0) {
        const messages::Body message = messages::answer(k.answer);
        k.answerl = 0;
        k.answer[0] = '\0';
        p_keystr();
        Send(myname, messages::kServer, message.text);
        setdoing(Phase::kFinishing);
        char line[kLineRoom];
        std::snprintf(line, sizeof line, "This one: %s, right?", message.text + 2);
        adddialog(line, pc::kLightCyan);
        p_dialog();
    } else if (c == 0) {
        // An extended key arrives as 0 and then a scan code, which must be read here or the next
        // call would take it for a typed character.
        switch (machine_.read_key()) {
            case pc::kUp:
                // Stopping at 0 and 2 keeps w a valid index into kDotY.
                if (k.w > 0) --k.w;
                p_keyw();
                break;
            case pc::kDown:
                if (k.w < 2) ++k.w;
                p_keyw();
                break;
            case pc::kAltX:
                return 1;
            default:
                break;
        }
    } else if (c == pc::kBackspace || ischar(c)) {
        if (c == pc::kBackspace) {
            if (k.w == 0 && k.answerl > 0) --k.answerl;
            if (k.w == 2 && k.talkl > 0) --k.talkl;
        } else {
            if (k.w == 0 && k.answerl < kInputLength) k.answer[k.answerl++] = static_cast<char>(c);
            if (k.w == 2 && k.talkl < kInputLength) k.talk[k.talkl++] = static_cast<char>(c);
        }
        // A length can reach kInputLength, so each buffer needs one byte more for this mark.
        k.answer[k.answerl] = '\0';
        k.talk[k.talkl] = '\0';
        p_keystr();
    }
    return 0;
}

}  // namespace kalvor_client
