// SPDX-License-Identifier: GPL-2.0-or-later
// One player without a window: logs in, answers every roll call, sends one answer per deal,
// chats now and then, and logs in again when the server has forgotten it. It sends exactly the
// records the player's program sends, on the same timers.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/pc/clock.h"
#include "tools/bot/bot_events.h"
#include "tools/bot/bot_settings.h"

namespace bot {

class BotPlayer {
public:
    // `start_at`: the tick of the first login request.
    BotPlayer(int index, std::string name, int32_t start_at);

    // Does whatever is due at the clock's tick and returns the tick at which it next has
    // something to do.
    int32_t step(platform::Clock& clock, std::mt19937& rng, const BotSettings& settings,
                 std::vector<BotEvent>& events);

    const std::string& name() const { return name_; }
    bool playing() const { return stage_ == Stage::kPlaying; }

private:
    enum class Stage { kLoggedOut, kAwaitingVerdict, kPlaying };

    void send_login(int32_t now, bool fresh);
    void read_verdict(platform::Clock& clock, std::mt19937& rng, const BotSettings& settings,
                      std::vector<BotEvent>& events);
    void poll(platform::Clock& clock, std::mt19937& rng, const BotSettings& settings,
              std::vector<BotEvent>& events);
    void take_deal(const char* body, int32_t now, std::mt19937& rng, const BotSettings& settings,
                   std::vector<BotEvent>& events);
    void drop(int32_t now, std::mt19937& rng, bool forgotten, std::vector<BotEvent>& events);
    void maybe_answer(int32_t now);
    void maybe_chat(int32_t now, std::mt19937& rng, const BotSettings& settings);
    int32_t next_due() const;

    int index_;
    std::string name_;
    std::string receivemyname_;  // the name followed by ",ALL"
    int64_t filepoint_ = 0;

    Stage stage_ = Stage::kLoggedOut;
    bool fresh_login_ = true;  // take the file's end as the read position before logging in
    int32_t login_at_;         // kLoggedOut: when the next login request goes out
    int32_t startlogintime_ = 0;
    int32_t next_verdict_read_ = 0;

    int32_t nextreceivetime_ = 0;
    // The player's phase, as the player's program has it: waiting for the first deal, answering,
    // finishing (the answer sent, or the answer line closed).
    enum class Phase { kWaiting, kAnswering, kFinishing };
    Phase doing_ = Phase::kWaiting;
    int32_t endtime_ = 0;
    DealKey deal_ = kNoDeal;
    std::string planned_answer_;
    int32_t answer_at_ = 0;
    bool answer_planned_ = false;

    int32_t nextcantalktime_ = 0;  // kept across logins, as the player's program keeps it
    bool chats_ = false;
    int32_t chat_at_ = 0;
};

}  // namespace bot
