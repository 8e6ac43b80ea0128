// SPDX-License-Identifier: GPL-2.0-or-later
// The solver: for each of the 24 orderings of the four numbers, every chain candidate
// (((a.b).c).d) and then every pair candidate (a.b).(c.d), in a fixed order, in single precision.
// The first candidate accepted is the answer; nothing else is ever written.
#include "arith/answer24.h"

#include <cmath>
#include <cstring>

namespace {

constexpr float kMarker = 3000.0f;  // stands for a division by a computed zero
constexpr char kOperator[] = {'+', '-', '/', '*', '-', '/'};

float b[4];  // the ordering under trial
char c[20];  // the answer text, copied to the caller's buffer only once it is accepted

// Codes 0..5: v+x, v-x, v/x, v*x, x-v, x/v (the marker when v is 0). Each result is a float.
float combine(float v, float x, int16_t way) {
    switch (way) {
        case 0:
            return v + x;
        case 1:
            return v - x;
        case 2:
            return v / x;
        case 3:
            return v * x;
        case 4:
            return x - v;
        default:
            return v == 0.0f ? kMarker : x / v;
    }
}

// The number text of a whole number from 1 to 19.
void numbertext(char* out, int16_t n) {
    if (n >= 10) {
        out[0] = '1';
        out[1] = static_cast<char>('0' + n - 10);
        out[2] = 0;
    } else {
        out[0] = static_cast<char>('0' + n);
        out[1] = 0;
    }
}

// c becomes "(" c op d ")" for codes 0..3, "(" d op c ")" for codes 4 and 5.
void append(char* text, int16_t d, int16_t way) {
    char dnum[20];
    numbertext(dnum, d);
    char old[20];
    std::strcpy(old, text);
    const char op[2] = {kOperator[way], 0};
    std::strcpy(text, "(");
    std::strcat(text, way <= 3 ? old : dnum);
    std::strcat(text, op);
    std::strcat(text, way <= 3 ? dnum : old);
    std::strcat(text, ")");
}

int16_t whole(float v) { return static_cast<int16_t>(v); }  // inputs are checked to be 1..19

bool bounded(float one, float two, float three) {
    return static_cast<double>(one) + static_cast<double>(two) + static_cast<double>(three) <
           2000.0;
}

int16_t workout() {
    for (int16_t i = 0; i <= 3; ++i) {
        const float one = combine(b[0], b[1], i);
        for (int16_t j = 0; j <= 5; ++j) {
            const float two = combine(one, b[2], j);
            for (int16_t k = 0; k <= 5; ++k) {
                const float three = combine(two, b[3], k);
                if (three == 24.0f && bounded(one, two, three)) {
                    numbertext(c, whole(b[0]));
                    append(c, whole(b[1]), i);
                    append(c, whole(b[2]), j);
                    append(c, whole(b[3]), k);
                    return 1;
                }
            }
        }
    }
    for (int16_t i = 0; i <= 3; ++i) {
        const float one = combine(b[0], b[1], i);
        for (int16_t j = 0; j <= 3; ++j) {
            const float two = combine(b[2], b[3], j);
            for (int16_t k = 0; k <= 3; ++k) {
                const float three = k == 2 && two == 0.0f ? kMarker : combine(one, two, k);
                const double off = static_cast<double>(three) - 24.0;
                if (std::fabs(off) < 0.00001 && bounded(one, two, three)) {
                    char d[20];
                    numbertext(c, whole(b[0]));
                    numbertext(d, whole(b[2]));
                    append(c, whole(b[1]), i);
                    append(d, whole(b[3]), j);
                    const char op[2] = {kOperator[k], 0};
                    std::strcat(c, op);
                    std::strcat(c, d);
                    return 1;
                }
            }
        }
    }
    return 0;
}

// The text rule writes whole numbers from 1 to 19 only, and the search divides by the inputs.
bool writable(float v) { return v >= 1.0f && v <= 19.0f && v == std::floor(v); }

}  // namespace

int16_t answer24(const float ok[4], char* f) {
    for (int16_t i = 0; i < 4; ++i) {
        if (!writable(ok[i])) return 0;
    }
    for (int16_t i = 0; i <= 3; ++i) {
        for (int16_t j = 0; j <= 3; ++j) {
            for (int16_t k = 0; k <= 3; ++k) {
                for (int16_t m = 0; m <= 3; ++m) {
                    if (i == j || i == k || i == m || j == k || j == m || k == m) continue;
                    b[0] = ok[i];
                    b[1] = ok[j];
                    b[2] = ok[k];
                    b[3] = ok[m];
                    if (workout() == 1) {
                        std::strcpy(f, c);
                        return 1;
                    }
                }
            }
        }
    }
    return 0;
}
