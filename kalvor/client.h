// SPDX-License-Identifier: GPL-2.0-or-later
// The player's program: title screen, login dialog, playing screen with its deal loop and
// operation panel. Everything it knows lives in one Client object built on the machine it is
// handed; it talks to the server only through the swap file.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "kalvor/input_length.h"
#include "platform/pc/keycodes.h"
#include "platform/pc/ticks.h"
#include "platform/player_machine.h"
#include "platform/random.h"
#include "swap/unwoken_polls.h"

namespace kalvor_client {

inline constexpr int16_t kDialogLines = 13;
inline constexpr int16_t kTalkLines = 5;
inline constexpr int16_t kLineRoom = 120;  // a dialog or talk line: 119 bytes and the end mark
inline constexpr int16_t kNameLength = 10;

// The login dialog's text while the server's verdict is awaited; the verdict's lines follow it.
inline constexpr std::string_view kLoggingIn = "Loginning...\nA moment, please.";

// The player's phase of a deal (the game's `doing`). It changes only through Client::setdoing.
enum class Phase : int16_t {
    kWaiting,    // for the first deal after the login
    kAnswering,  // the answer line is open
    kFinishing,  // an answer or a claim went out, or the deal is about to end
};

// The deal as this client sees it (the server keeps its own, ServerDealState).
struct ClientDealState {
    int16_t num[4];
    int16_t nowplayernumber;
    int32_t starttime;  // the period the time bar shows
    int32_t endtime;
    int16_t myscore;
    int16_t upperscore;
    int16_t lowerscore;
    int16_t mc;                  // the player's rank, 1 the best
    int16_t hidepossibleanswer;  // 1: the "v" at the deal's end is not shown (right, or late)
};

struct DialogLine {
    char str[kLineRoom];
    int16_t color;
};

struct TalkLine {
    char str[kLineRoom];
};

struct TopEntry {
    char name[kNameLength + 1];
    int16_t score;
};

struct KeyState {
    char answer[kInputLength + 1];
    char talk[kInputLength + 1];
    int16_t answerl;
    int16_t talkl;
    int16_t w;  // selected row: 0 the answer line, 1 "No Answer", 2 the talk line
};

class Client {
public:
    // `gamedir` names the game directory in the notice of one that holds no game yet, at the
    // program's start; empty, nothing is said (the program does not know its directory's name).
    explicit Client(platform::PlayerMachine& machine, std::string gamedir = {});

    // The whole program: reset -> title screen -> login -> play, again and again, until Esc at
    // the name entry. Returns the exit code (0).
    //
    // The ways out of the player's program, all of them:
    //   Esc at the name entry             bye: the window closes, run returns 0
    //   the window closed; SIGINT, SIGTERM, SIGHUP
    //                                     the machine throws WindowClosed, run calls bye
    //   a broken swap file                Swp_wrong: the window shows why, then exit code 0
    //   no window at start; --help, --version, an unknown option
    //                                     main, before the game starts (exit code 1, 0, 2)
    int run();  // kalvor/client.cpp

    // ---- The game's own steps, public so that tests can drive one step on a prepared state.

    // The program's cycle and its one way out (kalvor/client.cpp).
    void reset();
    [[noreturn]] void bye();

    // Title screen, login dialog, name field, tunes (kalvor/login.cpp).
    void firstscreen();
    void p_nogame();  // on the title screen: the game directory holds no game yet
    void welcome();
    int16_t input(int16_t x, int16_t y, char* str, int16_t length, int16_t bc);
    static int16_t ischar(int c);
    void clearkeybuff();
    void ring(int16_t n);

    // Drawing shared by every screen (kalvor/drawing.cpp).
    void color(int16_t c);
    void p_title(const char* str, int16_t bc, int16_t fc, int16_t left, int16_t top, int16_t right);
    void drawwindow(int16_t left, int16_t top, int16_t right, int16_t bottom, int16_t c);
    void textwindow(std::string_view text, int16_t fc, int16_t left, int16_t top, int16_t right,
                    int16_t bottom, int16_t c);
    // A text window whose lines are given one by one: a byte 10 inside a line is drawn as its
    // glyph and never starts another line.
    void textwindowlines(const std::string_view* lines, int count, int16_t fc, int16_t left,
                         int16_t top, int16_t right, int16_t bottom, int16_t c);

    // Playing screen (kalvor/screen.cpp).
    void p_playfirst();
    void adddialog(const char* str, int16_t c);
    void p_dialog();
    void talk(const char* from, const char* message);
    void p_talk();
    void drawheldtalk();
    void p_top3();
    void p_score();
    void p_nowplayernum();
    void p_percent();       // the phase's name and the time bar
    void checkfinishing();  // right after every p_percent: near the deal's end, finishing
    void p_number();
    void announce_numbers();  // p_number without its tune
    void p_possibleanswer(const char* possibleanswer);
    void loseline();

    // Deal loop and the records it handles (kalvor/deal_loop.cpp).
    int16_t play();
    int32_t nextdue();  // the next tick at which the playing loop has work
    // The time bar's redraw at `tick` (and at every later one) would leave the frame as it is:
    // the bar full, "Finishing..." and the send indicators as drawn, and nothing drawn since.
    bool timebar_settled(int32_t tick) const;
    void note_timebar_drawn(Phase drawn);  // after a redraw: what it and checkfinishing left
    void checksilence();  // no deal for ticks::kSilence: the dialog log says so, once
    bool handle(const char* from, const char* message);  // true: the loop must return ("r")
    void donumandtop3(const char* message);
    void sendimhere();
    void myscore(const char* message);
    // The server's verdicts ("k", "l") as the player is told them.
    void right(const char* message);
    void wrong(const char* message);

    // Operation panel and keys (kalvor/panel.cpp).
    void initkeystate();
    int16_t doingkey();
    void p_operationwindow();
    void p_keyw();
    void p_keystr();
    void p_cansend();
    void setdoing(Phase next);  // also redraws the send indicators, which show the phase

    // ---- State, zero at start.

    // Who this player is and where it reads the swap file (kalvor/login.cpp).
    char myname[kNameLength + 1]{};
    char receivemyname[kNameLength + 5]{};  // myname and ",ALL"
    int64_t filepoint = 0;

    // The deal, the top three and the loop's timers (kalvor/deal_loop.cpp).
    ClientDealState nowstate{};
    TopEntry nowtop3[3]{};
    int16_t nowtop3_topn = 0;
    int32_t nextp_percenttime = 0;
    int64_t percentdrawn = 0;  // the time bar's last redraw, in per cent (kalvor/screen.cpp)
    struct TimeBarDrawn {
        bool settles = false;  // full, "Finishing...", and checkfinishing drew the indicators
        uint64_t generation = 0;
        uint8_t colour = 0, fill = 0;
        bool talkopen = false;
        int32_t nextcantalktime = 0, starttime = 0, endtime = 0;
    } timebardrawn{};
    int32_t nextreceivetime = 0;
    UnwokenPolls unwokenpolls{ticks::kPoll};  // polls not woken for
    bool dealheard = false;                   // a deal was announced with a tune since play began
    int32_t lastdealtime = 0;                 // when; the deals of its burst follow without one
    int32_t silencefrom = 0;   // the last deal read, or play's start: no deal since then
    bool silencetold = false;  // the dialog log has said so since

    // The dialog and talk logs (kalvor/screen.cpp).
    DialogLine dialogstate[kDialogLines]{};
    TalkLine talkstate[kTalkLines]{};
    // While a poll takes a run of chat lines, the talk box is drawn once, after the last of them
    // (or before the next record of another kind): the frame is the same, and a flood of chat
    // costs a draw a poll instead of one a line.
    bool talkheld = false;
    bool talkwaiting = false;

    // The phase, the panel's lines and the chat block (kalvor/panel.cpp).
    Phase doing = Phase::kWaiting;  // changes only through setdoing
    KeyState keystate{};
    int32_t nextcantalktime = 0;  // chat may be sent while now is greater; kept across logins
    int32_t needp_cantalk = 0;    // 1: the talk box shows the block and wants a redraw at its end

private:
    struct Bye {};  // thrown by bye, caught by run: the program's one way out

    int32_t now() { return machine_.ticks(); }
    void text(int x, int y, std::string_view bytes, int scale = 1);  // kalvor/drawing.cpp

    // What the program is built on (kalvor/client.cpp).
    platform::PlayerMachine& machine_;
    const std::string gamedir_;
    platform::Random random_;  // never seeded: every run greets in the same order
};

// "st", "nd", "rd" or "th" for a place, as English writes 1st, 2nd, 3rd, 4th, 11th, 21st.
const char* ordinal_suffix(int32_t place);

}  // namespace kalvor_client
