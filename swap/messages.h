// SPDX-License-Identifier: GPL-2.0-or-later
// The messages the programs send each other through the swap file: the kind letter that begins
// every body, and for each body with fields a record of them, one encoder that writes it and one
// reader that takes it back (lenient: anybody can write a record, see body_reader.h).
#pragma once

#include <cstdint>
#include <optional>

namespace messages {

// The names that never belong to a player.
inline constexpr const char* kServer = "SERVER";
inline constexpr const char* kAll = "ALL";
inline constexpr const char* kStartingServer = "$$$$$$$";

// The letter that begins a body, named for what the body says.
enum Kind : char {
    kProbe = 'w',          // a starting server asks "SERVER" whether one runs
    kServerRunning = 'x',  // the running server's reply to the probe
    kLogin = 'o',
    kLoginAccepted = 'q',  // with the seconds left in the running deal
    kNameTaken = 'p',      // or reserved
    kServerFull = 'y',
    kDeal = 'g',      // the numbers, the player count, the top three, the seconds
    kRollCall = 'e',  // a player's "here" in answer to a deal
    kStanding = 'h',  // the player's score, the neighbours' scores, the rank
    kLostLine = 'r',  // the server does not know the sender (any more)
    kAnswer = 'f',
    kRight = 'k',
    kWrong = 'l',
    kPossibleAnswer = 'v',  // one possible answer of the deal just ended, or "No Answer"
    kChat = 's',
};

// The byte after "f": the claim that the deal has no solution, or an expression behind it.
inline constexpr char kNoAnswerClaim = 'i';
inline constexpr char kExpression = 'j';

// Why an answer is wrong; the letter after "l" says it.
enum class WrongReason : int16_t {
    kBroken,   // "m": the evaluator rejects the expression
    kValue,    // "n": a valid expression of the dealt numbers whose value is not 24
    kClaim,    // "t": No Answer claimed for a deal that has one
    kNumbers,  // "u": not exactly the four dealt numbers
};
char wrong_letter(WrongReason reason);
std::optional<WrongReason> wrong_reason(char letter);

inline constexpr int16_t kWrongPoints = 10;  // what a wrong answer costs
inline constexpr int16_t kMostTop = 3;       // entries of the top three

// A body ready to send: at most 100 bytes and the end mark.
struct Body {
    char text[101] = {};
    int16_t length = 0;

    void byte(char b);
    void digits(int32_t value, int16_t width);  // a digit field (addnumber)
    void append(const char* s);                 // as much of s as there is room for
};

// A body of the kind letter alone ("w", "x", "o", "p", "y", "e", "r").
Body only(Kind kind);

// "q": the seconds left in the running deal (negative once it has run past its time).
Body login_accepted(int32_t seconds_left);
int32_t read_login_accepted(const char* fields);

// "g". A name field is 10 bytes: the name's zero bytes travel as 0xFF, and a reader takes the
// name up to the first of them.
struct Deal {
    int16_t num[4] = {};
    int16_t players = 0;  // a one-byte field: 200 travels as 0xF8
    int16_t topn = 0;     // 0..3
    struct Entry {
        char name[11] = {};
        int16_t score = 0;
    } top[kMostTop];
    int32_t seconds = 0;  // seconds left plus 3
};
Body deal(const Deal& d);
// The count of top entries is clamped to 0..3 and to the entries the body holds.
Deal read_deal(const char* fields);

// "h".
struct Standing {
    int16_t score = 0, upper = 0, lower = 0, rank = 0;
};
Body standing(const Standing& s);
Standing read_standing(const char* fields);

// "k": the points gained, the place among this deal's right answers, the seconds since its first.
struct Right {
    int32_t points = 0, place = 0, later = 0;
};
Body right(const Right& r);
Right read_right(const char* fields);

// "l": the reason, the value for kValue only, the points taken.
struct Wrong {
    std::optional<WrongReason> reason;  // none when the letter is no reason
    int32_t value = 0;
    int16_t points = kWrongPoints;
};
Body wrong(WrongReason reason, int16_t value);
Wrong read_wrong(const char* fields);

// "f": "fi", or "fj" and the expression.
Body no_answer_claim();
Body answer(const char* expression);

// "v": the possible answer, or "No Answer"; a reader tells them apart by the first letter.
Body possible_answer(const char* answer_or_none);
inline bool says_no_answer(const char* fields) { return fields[0] == 'N'; }

// "s" and the chat text.
Body chat(const char* text);

}  // namespace messages
