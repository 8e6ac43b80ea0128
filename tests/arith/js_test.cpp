// SPDX-License-Identifier: GPL-2.0-or-later
// The evaluator against the game's table of answers, then against what a hostile player can send.
// Values are compared bit for bit: the judge compares with 24 exactly, so one float step matters.
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "arith/js.h"

namespace {

struct Evaluated {
    int16_t flag;
    float value;
};

Evaluated evaluate(const std::string& text) {
    Evaluated e{99, -999.0f};
    e.flag = Js(text.c_str(), &e.value);
    return e;
}

struct Row {
    const char* text;
    int16_t flag;
    std::optional<float> value;  // none where the value has no meaning
};

void check(const Row& row) {
    const Evaluated e = evaluate(row.text);
    EXPECT_EQ(e.flag, row.flag) << '"' << row.text << '"';
    if (row.value) {
        EXPECT_EQ(std::bit_cast<uint32_t>(e.value), std::bit_cast<uint32_t>(*row.value))
            << '"' << row.text << "\" gave " << e.value << ", expected " << *row.value;
    }
}

const float kInf = std::numeric_limits<float>::infinity();

TEST(Js, AnswersOfTheGame) {
    const Row rows[] = {
        {"6*(5-1)", 0, 24.0f},
        {"10*2+4", 0, 24.0f},
        {"((1+2)*(3+5))", 0, 24.0f},
        {"(1+2)*(3+4)", 0, 21.0f},
        {"1+2*3", 0, 7.0f},
        {"8-4-2", 0, 2.0f},
        {"8/4/2", 0, 1.0f},
        {"2-3+4", 0, 3.0f},
        {"1/3*3", 0, 1.0f},                // 0.33333334 * 3 rounds to 1
        {"8/(3-8/3)", 0, 0x1.800006p+4f},  // three float steps above 24
        {"(8/7)*(8+13)", 0, 0x1.800002p+4f},
        {"24", 0, 24.0f},
        {"1.5", 0, 1.5f},
        {".5", 0, 0.5f},
        {"5.", 0, 5.0f},
        {"1.2.3", 0, 0x1.33f7d0p+0f},  // 1 + 2/10 + 3/1000, each part rounded
        {"1..5", 0, 1.05f},
        {".", 0, 0.0f},
        {"0.1+0.2", 0, 0x1.333334p-2f},  // 0.30000001
        {"()", 0, 0.0f},
        {"1+()", 0, 1.0f},
        {"((2))", 0, 2.0f},
        {"", -1, -1.0f},
    };
    for (const Row& row : rows) check(row);
}

TEST(Js, MalformedAnswersRaiseTheFlag) {
    for (const char* text : {"-3", "2*-3", "+1", "1+", "1++2", "1 + 2", "a", "(1+2", "1+2)", "2(3)",
                             "(2)(3)", ")(", "24\n", "1+a+2", "\x80", "\xff+1"}) {
        EXPECT_EQ(evaluate(text).flag, -1) << '"' << text << '"';
    }
}

// Each step rounds on its own: num * 10, then + digit. A double accumulator would give
// 60951092 and 518554016; a float power of ten would give 0x1.51c51ep-42.
TEST(Js, NumbersRoundAtEveryStep) {
    const Row rows[] = {
        {"16777217", 0, 16777216.0f},
        {"60951092", 0, 60951088.0f},
        {"518554019", 0, 518553984.0f},
        {"0.0000000000003", 0, 0x1.51c51cp-42f},
        // The smallest subnormal float, then a digit too far down to count.
        {"0.0000000000000000000000000000000000000000000009", 0, 0x1p-149f},
        {"0.00000000000000000000000000000000000000000000009", 0, 0.0f},
        {"7.00000000000000000000000000000000000000000000000000000000000000000001", 0, 7.0f},
    };
    for (const Row& row : rows) check(row);
}

TEST(Js, DivisionByZeroAndOverflowGiveTheIeeeResult) {
    const std::string nines(40, '9');
    const Row rows[] = {
        {"1/0", 0, kInf},
        {"6/(3-3)", 0, kInf},
        {"24/0*0+24", 0, std::nullopt},  // not a number, checked below
        {"(1-2)/0", 0, -kInf},
        {"1000000000000000000000000000000000000000", 0, kInf},  // 10^39, past the largest float
        {"99999999999999999999*99999999999999999999", 0, kInf},
        {"1/100000000000000000000000000000000000000000000000000", 0, 0.0f},
        {"0.00000000000000000000000000000000000001/100", 0, std::nullopt},
    };
    for (const Row& row : rows) check(row);
    EXPECT_TRUE(std::isnan(evaluate("0/0").value));
    EXPECT_TRUE(std::isnan(evaluate("24/0*0+24").value));
    EXPECT_TRUE(std::isnan(evaluate(nines + "-" + nines).value));  // inf - inf
    EXPECT_EQ(evaluate(nines + "-" + nines).flag, 0);
    const float tiny = evaluate("0.00000000000000000000000000000000000001/100").value;
    EXPECT_GT(tiny, 0.0f);  // a subnormal, not zero
    EXPECT_LT(tiny, std::numeric_limits<float>::min());
}

// A text is cut after its 300th character: what lies beyond cannot raise the flag.
TEST(Js, LongTextsAreCutAfter300Characters) {
    std::string sum = "1";
    for (int i = 0; i < 149; ++i) sum += "+1";
    sum += "0";  // 300 characters: 149 ones and a ten
    ASSERT_EQ(sum.size(), 300u);
    check({sum.c_str(), 0, 159.0f});
    check({(sum + "+a").c_str(), 0, 159.0f});
    check({(sum + std::string(100000, 'x')).c_str(), 0, 159.0f});

    std::string bad = sum;
    bad.back() = 'a';  // the 300th character still counts
    EXPECT_EQ(evaluate(bad).flag, -1);

    check({(std::string(300, '1') + "*0").c_str(), 0, kInf});  // the "*0" is cut off
}

// Leftovers of a long text must not leak into the next, shorter one; the flag starts afresh.
TEST(Js, EveryEvaluationStartsClean) {
    EXPECT_EQ(evaluate(std::string(300, '9')).flag, 0);
    check({"24", 0, 24.0f});
    EXPECT_EQ(evaluate("a").flag, -1);
    check({"3*8", 0, 24.0f});
    check({"", -1, -1.0f});
}

TEST(Js, DeepNestingAndLongRunsAreFine) {
    const std::string open150(150, '(');
    const std::string close150(150, ')');
    check({(std::string(149, '(') + "2" + std::string(149, ')')).c_str(), 0, 2.0f});
    check({(open150 + close150).c_str(), 0, 0.0f});                  // stripped down to nothing
    check({(open150 + "24" + close150).c_str(), -1, std::nullopt});  // cut: two ")" short
    EXPECT_EQ(evaluate(std::string(300, '(')).flag, -1);
    EXPECT_EQ(evaluate(std::string(300, ')')).flag, -1);
    EXPECT_EQ(evaluate(std::string(300, '+')).flag, -1);
    EXPECT_EQ(evaluate(std::string(300, '.')).flag, 0);
    check({std::string(300, '9').c_str(), 0, kInf});
    check({("0." + std::string(298, '0')).c_str(), 0, 0.0f});

    // 1-(1-(1-(...))) nests to the right, 1-1-1-... splits to the left: both go 100 deep.
    std::string right = "1";
    for (int i = 0; i < 74; ++i) right = "1-(" + right + ")";
    ASSERT_LE(right.size(), 300u);
    check({right.c_str(), 0, 1.0f});
    std::string left = "2";
    for (int i = 0; i < 149; ++i) left += "/2";
    check({left.c_str(), 0, 0x1p-148f});  // down into the subnormals, exactly

    // Parentheses around every operand and none matched across the text.
    std::string pairs = "(1)";
    while (pairs.size() + 4 <= 300) pairs += "*(1)";
    check({pairs.c_str(), 0, 1.0f});
}

}  // namespace
