// SPDX-License-Identifier: GPL-2.0-or-later
// The expression evaluator. A span is split at its operator of lowest priority and both sides
// are evaluated recursively; a span without an operator is read as a number. Every value is a
// float and every operation rounds to float on its own (the judge compares with 24 exactly).
//
// Cost: each call either reads a number or splits its span into two strictly shorter ones, so
// the recursion is at most as deep as the text is long (300) and the work is quadratic in that.
#include "arith/js.h"

#include <cstring>

namespace {

char Js_str[301];      // the text under evaluation; the last byte is never written
int16_t Js_errorflag;  // 0, or -1 once an error is found

// Exact powers of ten up to 10^22, then the nearest doubles (the literals round correctly).
// Past 10^46 any digit divided by the power rounds to float zero and leaves the number as it is.
constexpr double kPowersOfTen[] = {
    1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
    1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22, 1e23, 1e24, 1e25, 1e26, 1e27, 1e28, 1e29, 1e30, 1e31,
    1e32, 1e33, 1e34, 1e35, 1e36, 1e37, 1e38, 1e39, 1e40, 1e41, 1e42, 1e43, 1e44, 1e45, 1e46};
constexpr int16_t kLastPower = sizeof kPowersOfTen / sizeof kPowersOfTen[0] - 1;

int16_t fuhao(char ch) {
    if (ch == '+' || ch == '-') return 1;
    if (ch == '*' || ch == '/') return 2;
    return 0;
}

// 1 if the "(" at start is closed by the ")" at end.
int16_t Js_ifkuohaoduiying(int16_t start, int16_t end) {
    int16_t n = 0;
    for (int16_t i = start; i <= end; ++i) {
        if (Js_str[i] == '(') ++n;
        if (Js_str[i] == ')') --n;
        if (n == 0) return i == end ? 1 : 0;
    }
    return 0;
}

float Js_number(int16_t start, int16_t end) {
    float num = 0.0f;
    int16_t step = 0;
    for (int16_t i = start; i <= end; ++i) {
        const char ch = Js_str[i];
        const bool digit = ch >= '0' && ch <= '9';
        if (!digit && ch != '.') Js_errorflag = -1;  // read on: the value has no meaning now
        if (ch == '.') {
            ++step;
            continue;
        }
        // Byte value, not plain char, so that a stray byte gives the same value everywhere.
        const int16_t d = static_cast<int16_t>(static_cast<unsigned char>(ch) - 48);
        if (step == 0) {
            num = num * 10.0f;
            num = num + static_cast<float>(d);
        } else {
            if (step <= kLastPower) {
                const float part = static_cast<float>(d / kPowersOfTen[step]);
                num = part + num;
            }
            ++step;
        }
    }
    return num;
}

float Js_suan(int16_t start, int16_t end) {
    if (end < start) {
        Js_errorflag = -1;
        return -1.0f;
    }
    while (Js_str[start] == '(' && Js_str[end] == ')' && Js_ifkuohaoduiying(start, end) == 1) {
        ++start;
        --end;
    }

    int16_t w = -1;
    int16_t smallf = 32767;
    int16_t kuohao = 0;
    for (int16_t i = end; i >= start; --i) {
        if (Js_str[i] == ')') ++kuohao;
        if (Js_str[i] == '(') --kuohao;
        const int16_t f = fuhao(Js_str[i]);
        if (f != 0 && kuohao * 3 + f < smallf) {
            smallf = static_cast<int16_t>(kuohao * 3 + f);
            w = i;
        }
    }
    if (w == -1) return Js_number(start, end);

    const float left = Js_suan(start, static_cast<int16_t>(w - 1));
    const float right = Js_suan(static_cast<int16_t>(w + 1), end);
    float answer = 0.0f;
    switch (Js_str[w]) {
        case '+':
            answer = left + right;
            break;
        case '-':
            answer = left - right;
            break;
        case '*':
            answer = left * right;
            break;
        default:
            answer = left / right;
            break;  // IEEE: x/0 is infinite, 0/0 not a number
    }
    return answer;
}

}  // namespace

int16_t Js(const char* str, float* value) {
    Js_errorflag = 0;
    std::strncpy(Js_str, str != nullptr ? str : "", sizeof Js_str - 1);
    const auto length = static_cast<int16_t>(std::strlen(Js_str));
    const float v = Js_suan(0, static_cast<int16_t>(length - 1));
    if (value != nullptr) *value = v;
    return Js_errorflag;
}
