// SPDX-License-Identifier: GPL-2.0-or-later
// The login dialog: the name field, the verdicts, the 72-tick wait for a silent server, and the
// program's way out.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "swap/swap.h"
#include "tests/kalvor/client_test_support.h"

namespace clienttest {
namespace {

using platform::ToneChange;

class Login : public ClientGame {};

// The dialog's text window shows line k of its text at (225, 260 + 10 k).
constexpr int kTextX = 225;
int text_y(int line) { return 260 + 10 * line; }

// Whether the text window's first two lines are the login text.
bool shows_logging_in(const platform::Frame& frame) {
    const std::string_view text = kalvor_client::kLoggingIn;
    const size_t end = text.find('\n');
    return shows_text(frame, kTextX, text_y(0), std::string(text.substr(0, end)),
                      pc::kLightGreen) &&
           shows_text(frame, kTextX, text_y(1), std::string(text.substr(end + 1)), pc::kLightGreen);
}

TEST_F(Login, AcceptedNameStartsThePeriodAtTheAcceptance) {
    client.reset();
    machine.type_at(1, "alice\r");  // the name is sent at tick 1
    say_at(5, "alice", "q059");     // read at the first one-second read, tick 19
    bool successful_shown = false;
    machine.at_tick(25, [&] {
        successful_shown =
            shows_logging_in(machine.frame()) &&
            shows_text(machine.frame(), kTextX, text_y(2), "Successful!", pc::kLightGreen);
    });
    client.welcome();

    EXPECT_STREQ(client.myname, "alice");
    EXPECT_STREQ(client.receivemyname, "alice,ALL");
    EXPECT_TRUE(successful_shown);
    // Tune 0 right after the read, then the one-second pause: accepted at tick 41.
    EXPECT_EQ(machine.tones(), (std::vector<ToneChange>{{700, 19}, {500, 21}, {0, 23}}));
    EXPECT_EQ(machine.ticks(), 41);
    EXPECT_EQ(client.nowstate.starttime, 41);
    EXPECT_EQ(client.nowstate.endtime, 41 + 18 * 59);
    const std::vector<Record> sent = sent_by("alice");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].to, "SERVER");
    EXPECT_EQ(sent[0].body, "o");
}

struct Refusal {
    const char* name;
    std::string from, to, body;  // the one reply written at tick 5; empty body: none
    int32_t shown_at;            // the tick of the read that gave up
    const char* line2;
    const char* line3;
};

class Refused : public Login, public ::testing::WithParamInterface<Refusal> {};

TEST_P(Refused, ShowsItsTextWithTuneZeroThenTakesANameAfresh) {
    const Refusal& c = GetParam();
    client.reset();
    machine.type_at(1, "alice\r");
    if (!c.body.empty()) say_at(5, c.to, c.body, c.from);
    bool shown = false;
    machine.at_tick(c.shown_at + 6, [&] {
        shown = shows_logging_in(machine.frame()) &&
                shows_text(machine.frame(), kTextX, text_y(2), c.line2, pc::kLightGreen) &&
                shows_text(machine.frame(), kTextX, text_y(3), c.line3, pc::kLightGreen);
    });
    // Any key dismisses the text; the fresh field then takes "bob".
    machine.press_at(c.shown_at + 8, ' ');
    machine.type_at(c.shown_at + 10, "bob\r");
    say_at(c.shown_at + 11, "bob", "q050");
    client.welcome();

    EXPECT_TRUE(shown);
    EXPECT_STREQ(client.myname, "bob");
    // Tune 0 comes as the failure text appears.
    ASSERT_GE(machine.tones().size(), 3u);
    EXPECT_EQ(machine.tones()[0], (ToneChange{700, c.shown_at}));
    EXPECT_EQ(sent_by("alice").size(), 1u);
    EXPECT_EQ(sent_by("bob").size(), 1u);
}

INSTANTIATE_TEST_SUITE_P(
    Verdicts, Refused,
    ::testing::Values(
        Refusal{"NameInUse", "SERVER", "alice", "p", 19, "The name has been used.",
                "Try another one,please..."},
        Refusal{"ServerFull", "SERVER", "alice", "y", 19, "Server is full.",
                "Try again later, please..."},
        // Reads at ticks 19, 37, 55 and 73; the fourth is the first 72 ticks after the request.
        Refusal{"NoServer", "", "", "", 73, "Sorry, no server running.", "Any key to return..."},
        Refusal{"VerdictFromAnotherSender", "BOB", "alice", "q050", 73, "Sorry, no server running.",
                "Any key to return..."},
        Refusal{"VerdictToAll", "SERVER", "ALL", "q050", 73, "Sorry, no server running.",
                "Any key to return..."},
        Refusal{"OtherKindFromTheServer", "SERVER", "alice", "h", 73, "Sorry, no server running.",
                "Any key to return..."}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Login, SilentServerGetsFourReadsOneASecond) {
    client.reset();
    machine.type_at(1, "alice\r");
    machine.at_tick(80, [&] { EXPECT_EQ(machine.sleeps(), (std::vector<int>{1, 1, 1, 1})); });
    machine.press_at(80, pc::kEsc);  // dismisses the text
    machine.press_at(82, pc::kEsc);  // leaves at the fresh name field
    EXPECT_TRUE(run_program());
    EXPECT_TRUE(machine.closed());
}

TEST_F(Login, LateVerdictIsReadByTheNextAttempt) {
    // The read position is not moved back after a failure: the "p" written after the fourth
    // read is what the second attempt's first read finds.
    client.reset();
    machine.type_at(1, "alice\r");
    say_at(74, "alice", "p");
    machine.press_at(80, ' ');
    machine.type_at(82, "alice\r");
    bool used_shown = false;
    machine.at_tick(110, [&] {
        used_shown = shows_text(machine.frame(), kTextX, text_y(2), "The name has been used.",
                                pc::kLightGreen);
    });
    machine.press_at(112, ' ');
    machine.press_at(114, pc::kEsc);
    EXPECT_TRUE(run_program());
    EXPECT_TRUE(used_shown);
}

TEST_F(Login, RecordsWrittenBeforeTheResetAreNeverRead) {
    Send("SERVER", "alice", "q050");
    client.reset();
    machine.type_at(1, "alice\r");
    machine.press_at(80, ' ');
    machine.press_at(82, pc::kEsc);
    EXPECT_TRUE(run_program());
    EXPECT_EQ(machine.sleeps().size(), 4u);  // no verdict: four reads and the no-server text
}

TEST_F(Login, ScanCodeLeftByTheDismissingKeyIsTyped) {
    client.reset();
    machine.type_at(1, "alice\r");
    say_at(5, "alice", "p");
    machine.press_extended_at(30, pc::kUp);  // Up: its 0 dismisses the text, its 72 is an "H"
    machine.press_at(32, pc::kEsc);
    EXPECT_TRUE(run_program());
    EXPECT_STREQ(client.myname, "H");
}

TEST_F(Login, EscAtTheNameEntryClosesTheWindowAndEnds) {
    machine.press_at(1, pc::kEsc);
    EXPECT_TRUE(run_program());
    EXPECT_TRUE(machine.closed());
    EXPECT_TRUE(sent_by("").empty());
    int64_t offset = 0;
    EXPECT_TRUE(read_records(offset).empty());
}

// Closing the window ends the program as Esc does, wherever the program waits.
class WindowClosedAt : public Login, public ::testing::WithParamInterface<int32_t> {};

TEST_P(WindowClosedAt, EndsTheProgramAsEscDoes) {
    machine.type_at(1, "alice\r");
    say_at(5, "alice", "q059");
    machine.close_window_at(GetParam());
    EXPECT_TRUE(run_program());
    EXPECT_TRUE(machine.closed());
}

// The name entry, the login's one-second wait, the tune after "Successful!", the playing screen.
INSTANTIATE_TEST_SUITE_P(Login, WindowClosedAt, ::testing::Values(1, 10, 20, 100));

TEST_F(Login, AltXLeadsBackToTheNameEntry) {
    machine.type_at(1, "alice\r");
    say_at(5, "alice", "q059");
    machine.press_extended_at(60, pc::kAltX);  // on the playing screen
    bool name_entry_shown = false;
    machine.at_tick(70, [&] {
        name_entry_shown =
            shows_text(machine.frame(), kTextX, text_y(0), "Enter your name, please:", pc::kYellow);
    });
    machine.type_at(72, "bob\r");  // a fresh field, another name
    say_at(74, "bob", "q059");
    machine.press_extended_at(140, pc::kAltX);
    machine.press_at(150, pc::kEsc);
    EXPECT_TRUE(run_program());
    EXPECT_TRUE(name_entry_shown);
    EXPECT_EQ(sent_by("bob").size(), 1u);
}

// In a list of keys, an extended key: its scan code above every byte.
constexpr int kExtended = 1000;
constexpr int extended(int scan) { return kExtended + scan; }

struct Typing {
    const char* name;
    std::vector<int> keys;  // bytes, and extended keys as `extended` gives them
    const char* typed;
};

class NameField : public Login, public ::testing::WithParamInterface<Typing> {};

TEST_P(NameField, TakesWhatTheKeysType) {
    for (int k : GetParam().keys) {
        if (k >= kExtended) {
            machine.press_extended(k - kExtended);
        } else {
            machine.press(k);
        }
    }
    machine.press(pc::kEnter);
    char field[11];
    EXPECT_EQ(client.input(280, 280, field, 10, 2), 1);
    EXPECT_STREQ(field, GetParam().typed);
}

INSTANTIATE_TEST_SUITE_P(
    Keys, NameField,
    ::testing::Values(
        Typing{"TenCharactersAndNoMore",
               {'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k'},
               "abcdefghij"},
        Typing{"CommaRefused", {'a', ',', 'b'}, "ab"},
        Typing{"SpaceAndDelAccepted", {'a', ' ', 127}, "a \x7f"},
        Typing{"BackspaceAndLeftDelete",
               {'a', 'b', 'c', pc::kBackspace, extended(pc::kLeft), 'd'},
               "ad"},
        Typing{"DeletingAnEmptyFieldDoesNothing", {pc::kBackspace, extended(pc::kLeft), 'x'}, "x"},
        Typing{"ControlAndHighBytesIgnored", {pc::kTab, 200, 255, 128, 1, 'z'}, "z"},
        Typing{"OtherExtendedKeysIgnored",
               {extended(pc::kUp), extended(pc::kDown), extended(pc::kRight), 'q'},
               "q"}),
    [](const auto& param_info) { return std::string(param_info.param.name); });

TEST_F(Login, EnterOnAnEmptyFieldPlaysTuneZeroAndKeepsTheFieldOpen) {
    machine.press(pc::kEnter);
    machine.type("x\r");
    char field[11];
    EXPECT_EQ(client.input(280, 280, field, 10, 2), 1);
    EXPECT_STREQ(field, "x");
    EXPECT_EQ(machine.tones(), (std::vector<ToneChange>{{700, 0}, {500, 2}, {0, 4}}));
}

TEST_F(Login, EscInTheFieldGivesZero) {
    machine.type("ab");
    machine.press(pc::kEsc);
    char field[11];
    EXPECT_EQ(client.input(280, 280, field, 10, 2), 0);
}

TEST_F(Login, CursorBlinksTwoTicksOnTwoOff) {
    // Field at (280, 280): the cursor of an empty field sits at (290, 283).
    std::vector<bool> visible;
    for (int t = 1; t <= 8; ++t) {
        machine.at_tick(t,
                        [&] { visible.push_back(machine.frame().pixel(290, 290) == pc::kWhite); });
    }
    machine.press_at(9, pc::kEsc);
    char field[11];
    client.input(280, 280, field, 10, 2);
    // Drawn hidden at 0, shown at 2, hidden at 4, shown at 6 (checked before each tick's pass).
    EXPECT_EQ(visible, (std::vector<bool>{false, false, true, true, false, false, true, true}));
}

TEST_F(Login, ClearingTheKeyboardDiscardsAtMostFifteenKeystrokes) {
    // The buffer holds 15; an extended key fills one place but takes two reads.
    for (int i = 0; i < 14; ++i) machine.press('a');
    machine.press_extended(pc::kUp);
    client.clearkeybuff();
    ASSERT_TRUE(machine.key_waiting());
    EXPECT_EQ(machine.read_key(), pc::kUp);  // the 15 reads left the Up's scan code
}

}  // namespace
}  // namespace clienttest
