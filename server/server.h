// SPDX-License-Identifier: GPL-2.0-or-later
// The game server: start-up question, probe for a running server, and the deal cycle with its
// console, logins, roll call and judging. Everything it knows lives in one Server object built on
// the machine it is handed; it talks to the players only through the swap file.
#pragma once

#include <cstdint>

#include "platform/pc/keycodes.h"
#include "platform/pc/palette.h"
#include "platform/pc/ticks.h"
#include "platform/random.h"
#include "platform/server_machine.h"
#include "swap/messages.h"
#include "swap/unwoken_polls.h"

namespace kalvor_server {

inline constexpr int16_t kMaxPlayers = 200;  // the table's hard limit
inline constexpr int16_t kGridSlots = 45;    // player slots on the console

// One player of the table.
struct PlayerData {
    char name[11];    // up to 10 bytes and a terminating zero
    int16_t score;    // 0..9999
    int16_t logined;  // 1 once seen in the current deal (login or roll-call answer)
};

// The deal that is running (the player's program keeps its own, ClientDealState).
struct ServerDealState {
    int16_t num[4];                // 1..13
    int16_t haveanswer;            // 1 if the solver found an expression
    char possibleanswer[30];       // its text, when haveanswer is 1
    int32_t endtime;               // tick count at which answering time runs out
    int32_t firstfinishedtime;     // tick count of the deal's first right answer
    int16_t finishedplayernumber;  // answers judged in this deal
    int16_t thisplayernumber;      // players kept at the deal's start
    int16_t rightplayernumber;     // right answers in this deal
    int16_t count;                 // deal number on the console, 1..999
};

class Server {
public:
    explicit Server(platform::ServerMachine& machine);

    // The whole program: start-up question, probe, deal loop. Returns the exit code once the
    // program ends (Alt+X, Esc at the question, a key after "Sorry, Server Exist!").
    int run();  // server/server.cpp

    // ---- The routines below are the game's own steps; public so that tests can drive one
    // ---- step on a prepared state.

    // Start-up, probe and the way out (server/server.cpp).
    void reset();
    void welcome();
    int16_t tryserver();
    [[noreturn]] void bye();

    // Deal cycle, polls and broadcasts (server/deal.cpp).
    [[noreturn]] void play();
    // The answering phase is over: time is up, or every player kept at the deal's start has
    // finished; never while nobody is online.
    bool dealover();
    // One poll of the swap file: the records waiting for the server, handled one by one in file
    // order until none is left, the deal is over, a key is waiting, or the tick count reaches the
    // next tick of the time display; after the display or the key the poll goes on at once, after
    // the deal's end the rest waits for the next deal's polls. Returns how many it handled.
    int receivewaiting();
    void makestate();
    void playernotlogin();
    static int fc_playerdatas(const PlayerData& a, const PlayerData& b);
    void send_number_and_top3();
    void send_possibleanswer();
    // The pause between two deals (server/deal_pause.cpp): its 3 seconds as before, in which the
    // file is still polled so that logins and a starting server's probe are answered at once;
    // roll calls and answers read meanwhile are held, in their order, for the next deal's polls.
    void pause();

    // Console (server/console.cpp).
    void initscreen();
    void p_online();
    void p_number();
    void p_player();
    int32_t p_limittime();  // the seconds it showed
    static void jsw(int16_t i, int16_t& x, int16_t& y);

    // Login and roll call (server/login.cpp).
    int16_t searchplayer(const char* name) const;
    int16_t newplayer(const char* name);
    int16_t ifrepeatname(const char* name);
    int16_t sendhisscore(const char* name);

    // Judging (server/judging.cpp).
    int16_t playeranswer(const char* name, const char* answerstr);
    int16_t comp4num(const char* str) const;
    // Scoring a judged answer and sending the verdict ("k", "l") to the player.
    void right(int16_t w);
    void wrong(int16_t w, messages::WrongReason errorcode, int16_t da);

    // ---- State, zero at start.

    // The player table (server/login.cpp adds to it, server/deal.cpp sorts and drops).
    PlayerData playerdatas[kMaxPlayers]{};
    int16_t nowplayernumber = 0;
    // The deal that is running and the polls' timer (server/deal.cpp; judging counts answers).
    ServerDealState nowstate{};
    int32_t nextreceivetime = 0;  // earliest tick of the next poll
    bool pollgaveway = false;     // the last poll stopped for the display or a key, not done
    int64_t filepoint = 0;        // read position in the swap file
    // The start-up question's answer (server/server.cpp).
    int16_t cannoanswer = 0;  // 1: deals without a solution may be dealt

    // Records for the next deal read in the pause (server/deal_pause.cpp), oldest first.
    struct HeldRecord {
        char from[11];
        char message[101];
    };
    static constexpr int16_t kMostHeld = 2 * kMaxPlayers;  // beyond these the file waits
    HeldRecord held[kMostHeld]{};
    int16_t heldfirst = 0;
    int16_t heldcount = 0;
    bool pausing = false;

private:
    // The deal loop's own steps (server/deal.cpp).
    bool receiveone();  // reads and handles one record; false when none is waiting
    // The next record for the server: one held from the pause first, then the file's; in the
    // pause, roll calls and answers go to the held ones. False when none is waiting (or, in
    // the pause, when no more can be held).
    bool nextrecord(char* from, char* message);
    bool holdforthedeal(const char* from, const char* message);
    int32_t nextdue(int32_t passtick);  // the next tick at which the deal loop has work
    // The time display shows 0 seconds left, and nothing has been drawn since: redrawing it
    // would change nothing on the console, its colours and its cursor included.
    bool time_display_settled = false;
    UnwokenPolls unwokenpolls{ticks::kPoll};  // polls not woken for
    void sortplayers();
    // Waiting for the question's key (server/server.cpp).
    int readkey();  // the next key code, idling until one comes
    // Writing to the console (server/console.cpp).
    void writeat(int column, int row, const char* text);
    void mark(int16_t w, int background, const char* text);

    // What the program is built on (server/server.cpp).
    platform::ServerMachine& machine_;
    platform::Random random_;
};

}  // namespace kalvor_server
