// SPDX-License-Identifier: GPL-2.0-or-later
// kalvor-24: the server's arithmetic from the shell. The possible answer of one deal, the
// answers of every deal, or the evaluator's verdict on answer texts.
#include <cstdio>
#include <cstring>
#include <iostream>
#include <string>

#include "arith/answer24.h"
#include "arith/js.h"
#include "platform/command_line.h"

namespace {

// Turns shell arguments into calls on the arithmetic library and prints the results on standard
// output. A lone option is matched first and picks the whole table, the evaluator loop, the help
// or the version; otherwise four numbers are checked and passed to the solver. The single deal and
// the table share one solver wrapper, so they print the same answer for the same numbers. Bad
// arguments give one line on standard error and status 2, while a deal without an answer still
// ends with 0.
constexpr const char* kUsage =
    "Usage: kalvor-24 A B C D | --table | --eval\n"
    "The server's arithmetic from the shell.\n"
    "\n"
    "  A B C D     the possible answer of the deal A B C D (whole numbers from 1 to 13),\n"
    "              or \"No Answer\"\n"
    "  --table     the possible answer of every deal, one a line\n"
    "  --eval      the evaluator's FLAG VALUE for each answer text on standard input\n"
    "  --help      this text\n"
    "  --version   the version\n";

int fail(const std::string& problem) {
    std::fprintf(stderr, "kalvor-24: %s\n", problem.c_str());
    return 2;
}

// What the server broadcasts at the deal's end: the solver's text, or "No Answer".
std::string possibleanswer(const int numbers[4]) {
    const float ok[4] = {float(numbers[0]), float(numbers[1]), float(numbers[2]),
                         float(numbers[3])};
    // The buffer is read only when answer24 returns 1; otherwise its contents are ignored.
    char f[100];
    return answer24(ok, f) == 1 ? std::string(f) : std::string("No Answer");
}

// The two-character cap keeps v at 99 or less, so it cannot overflow. "13" goes 1, then 1 * 10 + 3
// = 13; "07" passes as 7; "14" returns false, though *n is already 14 by then.
bool readnumber(const char* text, int* n) {
    if (std::strlen(text) == 0 || std::strlen(text) > 2) return false;
    int v = 0;
    for (const char* p = text; *p != 0; ++p) {
        if (*p < '0' || *p > '9') return false;
        v = v * 10 + (*p - '0');
    }
    *n = v;
    return v >= 1 && v <= 13;
}

// Order counts: 1 1 1 2 and 2 1 1 1 get separate lines, 13^4 = 28561 in all, with the last number
// changing fastest.
int table() {
    int n[4];
    for (n[0] = 1; n[0] <= 13; ++n[0])
        for (n[1] = 1; n[1] <= 13; ++n[1])
            for (n[2] = 1; n[2] <= 13; ++n[2])
                for (n[3] = 1; n[3] <= 13; ++n[3])
                    std::printf("%d %d %d %d %s\n", n[0], n[1], n[2], n[3],
                                possibleanswer(n).c_str());
    return 0;
}

int eval() {
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();  // a line ending, not text
        float value = 0.0f;
        // An empty line is evaluated too, so output lines pair one to one with input lines.
        const int flag = Js(line.c_str(), &value);
        // Nine significant digits are enough to tell any two floats apart.
        std::printf("%d %.9g\n", flag, static_cast<double>(value));
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::strcmp(argv[1], "--table") == 0) return table();
    if (argc == 2 && std::strcmp(argv[1], "--eval") == 0) return eval();
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::fputs(kUsage, stdout);
        return 0;
    }
    if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
        std::fputs(platform::version_line("kalvor-24").c_str(), stdout);
        return 0;
    }
    // This runs before the count check, so "-3" is reported as an unknown option, not as a bad
    // number.
    for (int i = 1; i < argc; ++i) {
        if (argv[i][0] == '-') {
            return fail("unknown option '" + std::string(argv[i]) + "' (see kalvor-24 --help).");
        }
    }
    if (argc != 5)
        return fail("give four numbers from 1 to 13, --table or --eval (see kalvor-24 --help).");
    int numbers[4];
    for (int i = 0; i < 4; ++i) {
        if (!readnumber(argv[i + 1], &numbers[i])) {
            return fail("\"" + std::string(argv[i + 1]) + "\" is not a whole number from 1 to 13.");
        }
    }
    std::printf("%s\n", possibleanswer(numbers).c_str());
    return 0;
}
