// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/bot/bot_options.h"

#include <charconv>
#include <cstdlib>

#include "platform/command_line.h"
#include "platform/pc/ticks.h"

namespace bot {
namespace {

// Turns the arguments of kalvor-bot into a ParsedOptions and derives the players' names from the
// result. parse_options() walks the arguments once, checks each value as it is read, and leaves
// the checks that need both prefix and COUNT until after the loop. The first fault ends the parse
// through refuse(), so a caller gets either settings or a message, not both. player_names() relies
// on the limits enforced here and pads with the same digits_of() that the length check uses.
constexpr int kMaxCount = 1000;
constexpr size_t kMaxName = 10;

// Starts at 1 so that a single digit counts: 200 goes to 20, then 2, giving 3.
int digits_of(int n) {
    int d = 1;
    while (n >= 10) {
        n /= 10;
        ++d;
    }
    return d;
}

// The type of `out` sets the range: a number too large for it comes back as an error in `ec`, and
// a uint32_t takes no minus sign. Comparing `ptr` with the end refuses trailing text, so "5x"
// fails although the 5 was read.
template <typename T>
bool parse_number(const std::string& text, T& out) {
    const char* end = text.data() + text.size();
    auto [ptr, ec] = std::from_chars(text.data(), end, out);
    return ec == std::errc() && ptr == end && !text.empty();
}

bool parse_share(const std::string& text, double& out) {
    // from_chars for double is missing in older libstdc++; strtod with a full-match check.
    if (text.empty()) return false;
    char* end = nullptr;
    out = std::strtod(text.c_str(), &end);
    // The comparisons are written so that "nan", which strtod accepts, fails them too.
    return end == text.c_str() + text.size() && out >= 0.0 && out <= 1.0;
}

// Leaves `settings` empty and `ok` false, the pair that tells a refusal from --help and --version.
ParsedOptions refuse(const std::string& why) {
    ParsedOptions p;
    p.message = "kalvor-bot: " + why + " (see kalvor-bot --help).\n";
    return p;
}

}  // namespace

std::string usage_text() {
    return "Usage: kalvor-bot COUNT [--wrong SHARE] [--name PREFIX] [--chat] [--seed N]\n"
           "                  [--dir DIR] [--think S]\n"
           "Plays COUNT players (1.." +
           std::to_string(kMaxCount) +
           ") of Kalvor from one process, through kalvor.swp\n"
           "in the game directory.\n"
           "Each logs in, answers the roll call of every deal, and after a random delay\n"
           "sends one answer per deal: the solver's, or \"No Answer\" when there is none.\n"
           "\n"
           "  --wrong SHARE  share of deals (0..1, default 0) a player answers wrong on\n"
           "                 purpose: a bad value, wrong numbers, a broken expression,\n"
           "                 or \"No Answer\" for a deal that has one\n"
           "  --name PREFIX  names are PREFIX and the player's number, padded to the\n"
           "                 width of COUNT (default \"bot\": bot1..bot9, bot001..bot200);\n"
           "                 at most 10 characters in all, no comma\n"
           "  --chat         now and then a chat line, about one every 30 seconds a\n"
           "                 player, never more than one every 50 ticks\n"
           "  --seed N       seed of the random delays and choices (default: the time)\n"
           "  --dir DIR      the game directory (default: $KALVOR_DIR, else the current\n"
           "                 directory)\n"
           "  --think S      answer within S seconds (1..60) of a deal, not at any time\n"
           "                 before the answer line closes: deals end sooner\n"
           "  --help         this text\n"
           "  --version      the version\n"
           "\n"
           "Prints one line per deal: players in (answered the roll call), right and\n"
           "wrong verdicts, dropped (told \"r\", or a login refused or unanswered).\n"
           "A player told \"r\" logs in again. SIGINT or SIGTERM stops it.\n";
}

ParsedOptions parse_options(const std::vector<std::string>& args, uint32_t seed_if_unset) {
    BotSettings s;
    s.seed = seed_if_unset;
    // Needed because `s.count` already holds a default of 1, which looks the same as a COUNT of 1
    // that was given.
    bool have_count = false;
    std::string directory;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        // Takes the next argument whatever it looks like and moves `i` past it, so the loop does
        // not read it again as an option. In "--wrong -1" the -1 therefore reaches parse_share()
        // and fails its range check.
        auto value = [&](std::string& out) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            return true;
        };
        std::string v;
        // Returns at once: arguments after it go unread and COUNT is not required, but a fault
        // before it has already been refused.
        if (a == "--help" || a == "-h") {
            ParsedOptions p;
            p.ok = true;
            p.message = usage_text();
            return p;
        } else if (a == "--version") {
            ParsedOptions p;
            p.ok = true;
            p.message = platform::version_line("kalvor-bot");
            return p;
        } else if (a == "--dir") {
            // An empty directory is refused because an empty `directory` in the result means that
            // --dir was not given.
            if (!value(directory) || directory.empty()) return refuse("--dir needs a directory");
        } else if (a == "--wrong") {
            if (!value(v) || !parse_share(v, s.wrong_share))
                return refuse("--wrong needs a share from 0 to 1, such as 0.2");
        } else if (a == "--name") {
            if (!value(v)) return refuse("--name needs a prefix");
            s.prefix = v;
        } else if (a == "--chat") {
            s.chat_every = kDefaultChatEvery;
        } else if (a == "--think") {
            int seconds = 0;
            if (!value(v) || !parse_number(v, seconds) || seconds < 1 || seconds > 60)
                return refuse("--think needs whole seconds from 1 to 60");
            // The range check above comes first, so the product stays small; think_most is in
            // ticks, not seconds.
            s.think_most = seconds * ticks::kPerSecond;
        } else if (a == "--seed") {
            if (!value(v) || !parse_number(v, s.seed))
                return refuse("--seed needs a whole number from 0 to 4294967295");
        } else if (!a.empty() && a[0] == '-') {
            // Tested before COUNT, so "-5" is reported as an unknown option rather than as a bad
            // count.
            return refuse("unknown option '" + a + "'");
        } else if (!have_count) {
            if (!parse_number(a, s.count) || s.count < 1 || s.count > kMaxCount)
                return refuse("COUNT must be a whole number from 1 to " +
                              std::to_string(kMaxCount));
            have_count = true;
        } else {
            return refuse("one COUNT only");
        }
    }
    if (!have_count) return refuse("COUNT is missing");
    // The unsigned type makes bytes above 127 compare as large values, not negative ones. A comma
    // is refused because BotPlayer puts one between its name and "ALL" when it receives.
    for (unsigned char c : s.prefix) {
        if (c < 32 || c > 126 || c == ',')
            return refuse("the name prefix may hold printable characters only, and no comma");
    }
    // Checked after the loop since --name and COUNT may come in either order. Padding makes all
    // names equally long, so one check covers them: an 8-character prefix with COUNT 100 would
    // give 11 and is refused.
    if (s.prefix.size() + static_cast<size_t>(digits_of(s.count)) > kMaxName)
        return refuse("names are at most 10 characters: prefix '" + s.prefix + "' with " +
                      std::to_string(digits_of(s.count)) + " digits is too long");
    ParsedOptions p;
    p.ok = true;
    p.settings = s;
    p.directory = directory;
    return p;
}

std::vector<std::string> player_names(const BotSettings& settings) {
    std::vector<std::string> names;
    const int width = digits_of(settings.count);
    for (int i = 1; i <= settings.count; ++i) {
        std::string digits = std::to_string(i);
        // The subtraction cannot wrap, as no `i` has more digits than the count. With a count of
        // 200, player 7 gets two zeros: "bot007".
        digits.insert(0, static_cast<size_t>(width) - digits.size(), '0');
        names.push_back(settings.prefix + digits);
    }
    return names;
}

}  // namespace bot
