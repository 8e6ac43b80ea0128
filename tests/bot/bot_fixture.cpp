// SPDX-License-Identifier: GPL-2.0-or-later
#include "bot_fixture.h"

#include "arith/answer24.h"
#include "platform/fake/fake_server_machine.h"
#include "server/server.h"
#include "swap/messages.h"
#include "swap/swap.h"

// Plays the server's side for a room of bots in a single thread on a fake clock. start builds the
// room and has to come first, since the other helpers use room_. advance_to runs the room at each
// tick it asks for, and after each pass collect moves new swap-file records into two tick-stamped
// lists that to_server and chat filter. judged needs no room: it puts one answer through a real
// server object. TearDown destroys the room before the base class tears down the game directory.
void BotRoomTest::TearDown() {
    room_.reset();
    InGameDir::TearDown();
}

void BotRoomTest::start(const bot::BotSettings& settings) {
    room_ = std::make_unique<bot::BotRoom>(clock_, settings, lines_);
    next_ = clock_.ticks();
    advance_to(clock_.ticks());
}

// Jumps from wake to wake instead of running at each tick. If the next wakes are 10 and 20,
// advance_to(15) runs the room at 10, leaves the clock at 15 and keeps 20 for the next call.
void BotRoomTest::advance_to(int32_t tick) {
    while (next_ <= tick) {
        clock_.set(next_);
        const int32_t asked = room_->run_due();
        ++wakes_;
        ASSERT_GT(asked, clock_.ticks()) << "a room that asks to run again at once spins";
        next_ = asked;
        collect();
    }
    clock_.set(tick);
}

// Both read positions persist between calls, so a record is collected once and carries the tick of
// the pass after which it was found.
void BotRoomTest::collect() {
    char from[11];
    char body[101];
    while (Receive(from, "SERVER", body, &server_pos_) == 1)
        to_server_.push_back({clock_.ticks(), from, body});
    while (Receive(from, "ALL", body, &all_pos_) == 1)
        if (body[0] == 's') to_all_.push_back({clock_.ticks(), from, body});
}

// First logins are spread over 18 ticks, so every player has asked before the replies go out; 40
// more ticks leave room for several polls.
void BotRoomTest::log_everybody_in() {
    advance(18);
    for (const SeenRecord& r : to_server('o')) Send("SERVER", r.from.c_str(), "q063");
    advance(40);
    for (const bot::BotPlayer& p : room_->players()) ASSERT_TRUE(p.playing()) << p.name();
}

// Looks before it advances, so a record already collected at `since` or later ends the wait
// without moving the clock.
void BotRoomTest::advance_until_sent(char kind, const std::string& name, int32_t since,
                                     int32_t limit) {
    for (int32_t i = 0; i < limit; ++i) {
        for (const SeenRecord& r : to_server(kind, since))
            if (r.from == name) return;
        advance(1);
    }
    FAIL() << name << " sent no '" << kind << "'";
}

void BotRoomTest::deal(std::array<int, 4> numbers, int seconds) {
    Send("SERVER", "ALL",
         deal_body(numbers, static_cast<int>(room_->players().size()), {}, seconds).c_str());
}

std::vector<SeenRecord> BotRoomTest::to_server(char kind, int32_t since) const {
    std::vector<SeenRecord> out;
    for (const SeenRecord& r : to_server_)
        if (r.tick >= since && !r.body.empty() && r.body[0] == kind) out.push_back(r);
    return out;
}

std::vector<SeenRecord> BotRoomTest::chat(int32_t since) const {
    std::vector<SeenRecord> out;
    for (const SeenRecord& r : to_all_)
        if (r.tick >= since) out.push_back(r);
    return out;
}

std::string judged(const std::string& body, std::array<int, 4> numbers) {
    if (body.empty() || body[0] != messages::kAnswer) return "not an answer";
    platform::FakeServerMachine machine;
    kalvor_server::Server server(machine);
    float ok[4];
    for (int k = 0; k < 4; ++k) {
        server.nowstate.num[k] = static_cast<int16_t>(numbers[k]);
        ok[k] = static_cast<float>(numbers[k]);
    }
    char solution[64] = {};
    // The server is given the numbers directly instead of dealing them, so whether they have a
    // solution must be set here before it judges.
    server.nowstate.haveanswer = answer24(ok, solution);
    server.newplayer("judge");  // a name no bot reads
    // Taken after the login, so the first record read for "judge" is the verdict and not something
    // written earlier.
    int64_t verdicts = GetEnd();
    server.playeranswer("judge", body.c_str() + 1);
    char from[11], verdict[101];
    if (Receive(from, "judge", verdict, &verdicts) != 1) return "no verdict";
    if (verdict[0] == messages::kRight) return "right";
    // A refusal without a readable reason counts as broken.
    switch (messages::read_wrong(verdict + 1).reason.value_or(messages::WrongReason::kBroken)) {
        case messages::WrongReason::kClaim:
            return "claim";
        case messages::WrongReason::kNumbers:
            return "numbers";
        case messages::WrongReason::kValue:
            return "value";
        case messages::WrongReason::kBroken:
            break;
    }
    return "broken";
}
