// SPDX-License-Identifier: GPL-2.0-or-later
#include "tools/bot/bot_player.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>

#include "platform/pc/ticks.h"
#include "swap/messages.h"
#include "swap/swap.h"
#include "tools/bot/answer_maker.h"

namespace bot {
namespace {

using messages::kServer;
constexpr int32_t kOneSecond = ticks::kPerSecond;  // a wait of one second, as the game counts it
// A person reads the failure, presses a key and types the name again: a few seconds. Quicker
// retries would only pile login requests in front of a busy server.
constexpr int32_t kRetryAfterMin = 3 * kOneSecond;
constexpr int32_t kRetryAfterMax = 8 * kOneSecond;

constexpr std::array kChatLines = {
    "Hello, everybody!", "Good luck!",      "That was quick.", "Hmm...", "Nice one!",
    "This one is hard.", "Too slow again.", "Who is first?",   "gg",     "One more deal!",
};

int32_t uniform(std::mt19937& rng, int32_t lo, int32_t hi) {
    return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
}

}  // namespace

BotPlayer::BotPlayer(int index, std::string name, int32_t start_at)
    : index_(index), name_(std::move(name)), receivemyname_(name_ + ",ALL"), login_at_(start_at) {}

int32_t BotPlayer::step(platform::Clock& clock, std::mt19937& rng, const BotSettings& settings,
                        std::vector<BotEvent>& events) {
    const int32_t now = clock.ticks();
    switch (stage_) {
        case Stage::kLoggedOut:
            if (now >= login_at_) send_login(now, fresh_login_);
            break;
        case Stage::kAwaitingVerdict:
            if (now >= next_verdict_read_) read_verdict(clock, rng, settings, events);
            break;
        case Stage::kPlaying:
            if (now >= nextreceivetime_) poll(clock, rng, settings, events);
            if (stage_ == Stage::kPlaying) {
                const int32_t after = clock.ticks();
                maybe_answer(after);
                maybe_chat(after, rng, settings);
            }
            break;
    }
    return next_due();
}

void BotPlayer::send_login(int32_t now, bool fresh) {
    // A fresh login never reads what was written before it, leftovers of an earlier one included.
    if (fresh) filepoint_ = GetEnd();
    Send(name_.c_str(), kServer, messages::only(messages::kLogin).text);
    startlogintime_ = now;
    next_verdict_read_ = now + kOneSecond;
    stage_ = Stage::kAwaitingVerdict;
}

void BotPlayer::read_verdict(platform::Clock& clock, std::mt19937& rng, const BotSettings& settings,
                             std::vector<BotEvent>& events) {
    // One record a second, addressed to the name alone; only the server's verdicts count.
    char from[11] = {};
    char message[101] = {};
    char verdict = 0;
    if (Receive(from, name_.c_str(), message, &filepoint_) == 1 &&
        std::strcmp(from, kServer) == 0 &&
        (message[0] == messages::kLoginAccepted || message[0] == messages::kNameTaken ||
         message[0] == messages::kServerFull))
        verdict = message[0];
    const int32_t now = clock.ticks();
    if (verdict == messages::kLoginAccepted) {
        stage_ = Stage::kPlaying;
        doing_ = Phase::kWaiting;
        deal_ = kNoDeal;
        answer_planned_ = false;
        nextreceivetime_ = now + kOneSecond;  // the pause after "Successful!"
        chats_ = settings.chat_every > 0;
        if (chats_) chat_at_ = now + uniform(rng, 1, 2 * settings.chat_every);
    } else if (verdict != 0 || now - startlogintime_ >= ticks::kLoginWait) {
        drop(now, rng, false, events);
    } else {
        next_verdict_read_ = now + kOneSecond;
    }
}

void BotPlayer::poll(platform::Clock& clock, std::mt19937& rng, const BotSettings& settings,
                     std::vector<BotEvent>& events) {
    char from[11] = {};
    char message[101] = {};
    // As the player's program: a flood keeps a poll no longer than a tick, and goes on at once.
    const int32_t giveway = clock.ticks() + 1;
    while (Receive(from, receivemyname_.c_str(), message, &filepoint_) == 1) {
        // Anybody can write a record in the server's name; the kinds below count only from it.
        if (std::strcmp(from, kServer) == 0) {
            switch (message[0]) {
                case messages::kDeal:
                    take_deal(message + 1, clock.ticks(), rng, settings, events);
                    break;
                case messages::kLostLine:
                    drop(clock.ticks(), rng, true, events);
                    return;  // the rest stays unread: the next login starts at the file's end
                case messages::kRight:
                    events.push_back({BotEvent::kRight, index_, deal_, {}});
                    break;
                case messages::kWrong:
                    events.push_back({BotEvent::kWrong, index_, deal_, {}});
                    break;
                default:
                    break;  // standing, possible answer, chat: only a window would show them
            }
        }
        if (clock.ticks() >= giveway) {
            nextreceivetime_ = clock.ticks();
            return;
        }
    }
    nextreceivetime_ = clock.ticks() + ticks::kPoll;
}

void BotPlayer::take_deal(const char* fields, int32_t now, std::mt19937& rng,
                          const BotSettings& settings, std::vector<BotEvent>& events) {
    const messages::Deal dealt = messages::read_deal(fields);  // as the player's program reads it
    DealNumbers deal;
    for (int k = 0; k < 4; ++k) deal.num[k] = dealt.num[k];
    endtime_ = static_cast<int32_t>(now + ticks::of_seconds(dealt.seconds));

    // The roll call, before anything else.
    Send(name_.c_str(), kServer, messages::only(messages::kRollCall).text);
    doing_ = Phase::kAnswering;
    deal_ = filepoint_;
    events.push_back({BotEvent::kDealSeen, index_, deal_, deal});
    events.push_back({BotEvent::kRollCall, index_, deal_, {}});

    const bool wrong = std::uniform_real_distribution<double>(0.0, 1.0)(rng) < settings.wrong_share;
    planned_answer_ = wrong ? wrong_answer(deal, static_cast<uint32_t>(rng())) : right_answer(deal);
    // Somewhere between a second's thought and the moment the answer line closes.
    const int32_t earliest = now + kOneSecond;
    int32_t latest = endtime_ - ticks::kFinishing;
    if (settings.think_most > 0) latest = std::min(latest, now + settings.think_most);
    answer_planned_ = latest >= earliest;
    if (answer_planned_) answer_at_ = uniform(rng, earliest, latest);
}

void BotPlayer::drop(int32_t now, std::mt19937& rng, bool forgotten,
                     std::vector<BotEvent>& events) {
    events.push_back({BotEvent::kDropped, index_, deal_, {}});
    stage_ = Stage::kLoggedOut;
    // After "r" the player's program starts a fresh login; after a refusal it reads on.
    fresh_login_ = forgotten;
    deal_ = kNoDeal;
    answer_planned_ = false;
    login_at_ = now + uniform(rng, kRetryAfterMin, kRetryAfterMax);
}

void BotPlayer::maybe_answer(int32_t now) {
    if (doing_ != Phase::kAnswering) return;
    if (endtime_ - now < ticks::kFinishing) {
        doing_ = Phase::kFinishing;  // too late: the answer line has closed for this deal
        answer_planned_ = false;
        return;
    }
    if (answer_planned_ && now >= answer_at_) {
        Send(name_.c_str(), kServer, planned_answer_.c_str());
        doing_ = Phase::kFinishing;
        answer_planned_ = false;
    }
}

void BotPlayer::maybe_chat(int32_t now, std::mt19937& rng, const BotSettings& settings) {
    if (settings.chat_every <= 0 || now < chat_at_ || now <= nextcantalktime_) return;
    const messages::Body body =
        messages::chat(kChatLines[uniform(rng, 0, static_cast<int32_t>(kChatLines.size()) - 1)]);
    Send(name_.c_str(), messages::kAll, body.text);
    nextcantalktime_ = now + ticks::kTalkBlock;
    chat_at_ = now + uniform(rng, 1, 2 * settings.chat_every);
}

int32_t BotPlayer::next_due() const {
    switch (stage_) {
        case Stage::kLoggedOut:
            return login_at_;
        case Stage::kAwaitingVerdict:
            return next_verdict_read_;
        case Stage::kPlaying:
            break;
    }
    int32_t due = nextreceivetime_;
    if (doing_ == Phase::kAnswering && answer_planned_) due = std::min(due, answer_at_);
    if (chats_) due = std::min(due, std::max(chat_at_, nextcantalktime_ + 1));
    return due;
}

}  // namespace bot
