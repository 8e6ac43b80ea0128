// SPDX-License-Identifier: GPL-2.0-or-later
#include "exact_24.h"

#include <cstdlib>
#include <numeric>

namespace {

// Works in reduced int64 fractions, so nothing is rounded. A search over four numbers tests
// whether they can reach 24, and a recursive-descent parser works out an answer text. Both do
// their arithmetic through apply, which gives nothing on division by zero, and its results come
// out of make in one form per value, so equality can compare the two fields directly.
Fraction make(int64_t num, int64_t den) {
    if (den < 0) {
        num = -num;
        den = -den;
    }
    // gcd(0, den) is den, so zero becomes 0/1; 48/-2, already turned into -48/2, leaves as -24/1.
    const int64_t g = std::gcd(num, den);
    return {num / g, den / g};
}

std::optional<Fraction> apply(char op, Fraction a, Fraction b) {
    switch (op) {
        case '+':
            return make(a.num * b.den + b.num * a.den, a.den * b.den);
        case '-':
            return make(a.num * b.den - b.num * a.den, a.den * b.den);
        case '*':
            return make(a.num * b.num, a.den * b.den);
        default:
            if (b.num == 0) return std::nullopt;
            return make(a.num * b.den, a.den * b.num);
    }
}

// Any two of the values combine into one, in either order, until one is left.
bool search(Fraction* values, int count) {
    if (count == 1) return values[0] == Fraction{24, 1};
    for (int i = 0; i < count; ++i) {
        for (int j = i + 1; j < count; ++j) {
            const Fraction a = values[i];
            const Fraction b = values[j];
            values[j] = values[count - 1];  // the last value moves into j's place
            // Subtraction and division depend on order, so both are tried. For 3 3 8 8 one path is
            // 8/3, then 3-8/3 = 1/3, then 8/(1/3) = 24.
            const std::optional<Fraction> results[] = {apply('+', a, b), apply('-', a, b),
                                                       apply('-', b, a), apply('*', a, b),
                                                       apply('/', a, b), apply('/', b, a)};
            for (const auto& r : results) {
                if (!r) continue;
                values[i] = *r;
                if (search(values, count - 1)) return true;
            }
            // A failed deeper search has put its own slots back, so these two restore the array
            // for the next pair; after a success it stays changed.
            values[i] = a;
            values[j] = b;
        }
    }
    return false;
}

struct Parser {
    explicit Parser(const std::string& t) : text(t) {}

    const std::string& text;
    size_t at = 0;
    std::vector<int> numbers;
    // Once false it stays false: the loops stop and the value no longer counts.
    bool ok = true;

    // The end reads as '\0', which matches no operator, digit or parenthesis, even when factor has
    // stepped past a missing ')'.
    char peek() const { return at < text.size() ? text[at] : '\0'; }

    Fraction expression() {
        Fraction v = term();
        while (ok && (peek() == '+' || peek() == '-')) {
            const char op = text[at++];
            // Folding into v groups from the left: 8-4-2 is (8-4)-2 = 2.
            v = combine(op, v, term());
        }
        return v;
    }
    Fraction term() {
        Fraction v = factor();
        while (ok && (peek() == '*' || peek() == '/')) {
            const char op = text[at++];
            v = combine(op, v, factor());
        }
        return v;
    }
    Fraction factor() {
        if (peek() == '(') {
            ++at;
            const Fraction v = expression();
            if (peek() != ')') ok = false;
            ++at;
            return v;
        }
        if (peek() < '0' || peek() > '9') {
            ok = false;
            return {};
        }
        int n = 0;
        while (peek() >= '0' && peek() <= '9') n = n * 10 + (text[at++] - '0');
        numbers.push_back(n);
        return {n, 1};
    }
    Fraction combine(char op, Fraction a, Fraction b) {
        const auto v = apply(op, a, b);
        if (!v) ok = false;
        return v.value_or(Fraction{});
    }
};

}  // namespace

bool makes24exactly(const std::array<int, 4>& numbers) {
    Fraction values[4];
    for (int i = 0; i < 4; ++i) values[i] = {numbers[i], 1};
    return search(values, 4);
}

std::optional<ExactValue> evaluateexactly(const std::string& text) {
    Parser p(text);
    const Fraction v = p.expression();
    // Text left over, as the ')' in "1+2)", is refused too.
    if (!p.ok || p.at != text.size()) return std::nullopt;
    return ExactValue{v, p.numbers};
}
