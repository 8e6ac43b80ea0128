// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/messages.h"

#include <algorithm>

#include "swap/body_reader.h"
#include "swap/swap.h"

namespace messages {

namespace {
// The position in this string is the enumerator's value, so both lookups below depend on the two
// orders staying equal.
constexpr char kWrongLetters[] = "mntu";  // in the order of WrongReason
constexpr int16_t kRoom = 100;
}  // namespace

char wrong_letter(WrongReason reason) { return kWrongLetters[static_cast<int>(reason)]; }

std::optional<WrongReason> wrong_reason(char letter) {
    // Stops at 4 so that the string's closing zero is not compared: a zero letter gives no reason.
    for (int k = 0; k < 4; ++k) {
        if (kWrongLetters[k] == letter) return static_cast<WrongReason>(k);
    }
    return std::nullopt;
}

// Bytes beyond the 100th are dropped; text has 101 places, so the end mark still fits at index
// 100.
void Body::byte(char b) {
    if (length < kRoom) text[length++] = b;
    text[length] = 0;
}

// A number goes in whole or not at all: with 98 bytes held, a field of 3 is left out, where append
// would cut.
void Body::digits(int32_t value, int16_t width) {
    if (length + width > kRoom) return;
    addnumber(text, &length, value, width);
    text[length] = 0;
}

void Body::append(const char* s) {
    while (*s != 0 && length < kRoom) text[length++] = *s++;
    text[length] = 0;
}

Body only(Kind kind) {
    Body b;
    b.byte(kind);
    return b;
}

Body login_accepted(int32_t seconds_left) {
    Body b = only(kLoginAccepted);
    b.digits(seconds_left, 3);
    return b;
}

// fields begins behind the kind letter, as for the other readers here.
int32_t read_login_accepted(const char* fields) { return BodyReader(fields).digits(3); }

Body deal(const Deal& d) {
    Body b = only(kDeal);
    // One-byte fields: the value plus "0", so 200 players travel as 0xF8.
    for (int16_t n : d.num) b.byte(static_cast<char>('0' + n));
    b.byte(static_cast<char>('0' + d.players));
    // Clamped before it is written, so that the count sent matches the entries that follow and the
    // loop stays inside top.
    const int16_t topn = std::clamp<int16_t>(d.topn, 0, kMostTop);
    b.byte(static_cast<char>('0' + topn));
    for (int16_t i = 0; i < topn; ++i) {
        for (int k = 0; k < 10; ++k) {
            const char c = d.top[i].name[k];
            // A zero inside the body would end it early as a C string. "Bob" in a zero-filled name
            // goes out as three letters and seven 0xFF.
            b.byte(c == 0 ? static_cast<char>(0xFF) : c);
        }
        b.digits(d.top[i].score, 5);
    }
    b.digits(d.seconds, 3);
    return b;
}

Deal read_deal(const char* fields) {
    BodyReader r(fields);
    Deal d;
    // The reads must keep the order in which deal() writes, since each one starts where the last
    // ended.
    for (auto& n : d.num) n = r.byte_field();
    d.players = r.byte_field();
    // The count says how many entries follow; trust it only as far as the body holds them.
    int16_t topn = std::clamp<int16_t>(r.byte_field(), 0, kMostTop);
    // An entry is 15 bytes, 10 of name and 5 of score: a count of 3 with 32 bytes left gives 2
    // entries.
    d.topn = std::min<int16_t>(topn, static_cast<int16_t>(r.remaining() / 15));
    for (int16_t k = 0; k < d.topn; ++k) {
        r.name_field(d.top[k].name);
        d.top[k].score = static_cast<int16_t>(r.digits(5));
    }
    d.seconds = r.digits(3);
    return d;
}

Body standing(const Standing& s) {
    Body b = only(kStanding);
    b.digits(s.score, 5);
    b.digits(s.upper, 5);
    b.digits(s.lower, 5);
    b.digits(s.rank, 3);
    return b;
}

Standing read_standing(const char* fields) {
    BodyReader r(fields);
    Standing s;
    s.score = static_cast<int16_t>(r.digits(5));
    s.upper = static_cast<int16_t>(r.digits(5));
    s.lower = static_cast<int16_t>(r.digits(5));
    s.rank = static_cast<int16_t>(r.digits(3));
    return s;
}

Body right(const Right& r) {
    Body b = only(kRight);
    b.digits(r.points, 3);
    b.digits(r.place, 3);
    b.digits(r.later, 3);
    return b;
}

Right read_right(const char* fields) {
    BodyReader r(fields);
    Right v;
    v.points = r.digits(3);
    v.place = r.digits(3);
    v.later = r.digits(3);
    return v;
}

Body wrong(WrongReason reason, int16_t value) {
    Body b = only(kWrong);
    b.byte(wrong_letter(reason));
    // Only this reason has the 5-wide value between letter and points, so read_wrong must know the
    // reason before it can find the points.
    if (reason == WrongReason::kValue) b.digits(value, 5);
    b.digits(kWrongPoints, 2);
    return b;
}

Wrong read_wrong(const char* fields) {
    BodyReader r(fields);
    Wrong w;
    // An unknown letter leaves reason empty, which equals no reason below, so the points are read
    // right behind the letter.
    w.reason = wrong_reason(r.letter());
    if (w.reason == WrongReason::kValue) w.value = r.digits(5);  // as wide as the field carries
    w.points = static_cast<int16_t>(r.digits(2));
    return w;
}

Body no_answer_claim() {
    Body b = only(kAnswer);
    b.byte(kNoAnswerClaim);
    return b;
}

// Two bytes go before the expression, so at most 98 of its characters are kept.
Body answer(const char* expression) {
    Body b = only(kAnswer);
    b.byte(kExpression);
    b.append(expression);
    return b;
}

Body possible_answer(const char* answer_or_none) {
    Body b = only(kPossibleAnswer);
    b.append(answer_or_none);
    return b;
}

// Behind the kind letter there is room for 99 characters; a longer text loses its end.
Body chat(const char* text) {
    Body b = only(kChat);
    b.append(text);
    return b;
}

}  // namespace messages
