#include "bot_fixture.h"

#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "arith/answer24.h"
#include "arith/js.h"
#include "swap/swap.h"

void BotRoomTest::SetUp() {
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    old_dir_ = cwd;
    char pattern[] = "/tmp/kalvor-bot-test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    ASSERT_EQ(chdir(dir_.c_str()), 0);
}

void BotRoomTest::TearDown() {
    room_.reset();
    std::remove(kSwapFileName);
    EXPECT_EQ(chdir(old_dir_.c_str()), 0);
    rmdir(dir_.c_str());
}

void BotRoomTest::start(const bot::BotSettings& settings) {
    room_ = std::make_unique<bot::BotRoom>(clock_, settings, lines_);
    next_ = clock_.ticks();
    advance_to(clock_.ticks());
}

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

void BotRoomTest::collect() {
    char from[11];
    char body[101];
    while (Receive(from, "SERVER", body, &server_pos_) == 1)
        to_server_.push_back({clock_.ticks(), from, body});
    while (Receive(from, "ALL", body, &all_pos_) == 1)
        if (body[0] == 's') to_all_.push_back({clock_.ticks(), from, body});
}

void BotRoomTest::log_everybody_in() {
    advance(18);
    for (const SeenRecord& r : to_server('o')) Send("SERVER", r.from.c_str(), "q063");
    advance(40);
    for (const bot::BotPlayer& p : room_->players()) ASSERT_TRUE(p.playing()) << p.name();
}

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
    Send("SERVER", "ALL", deal_body(numbers, static_cast<int>(room_->players().size()), seconds).c_str());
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

std::string deal_body(std::array<int, 4> numbers, int players, int seconds,
                      const std::vector<std::pair<std::string, int>>& top) {
    char b[101] = {};
    int16_t l = 0;
    b[l++] = 'g';
    for (int n : numbers) b[l++] = static_cast<char>('0' + n);
    b[l++] = static_cast<char>('0' + players);
    b[l++] = static_cast<char>('0' + top.size());
    for (const auto& [name, score] : top) {
        for (int i = 0; i < 10; ++i)
            b[l++] = i < static_cast<int>(name.size()) ? name[i] : static_cast<char>(0xFF);
        addnumber(b, &l, score, 5);
    }
    addnumber(b, &l, seconds, 3);
    b[l] = 0;
    return b;
}

std::string judged(const std::string& body, std::array<int, 4> numbers) {
    const float ok[4] = {float(numbers[0]), float(numbers[1]), float(numbers[2]), float(numbers[3])};
    char f[64] = {};
    const bool solvable = answer24(ok, f) == 1;
    if (body == "fi") return solvable ? "claim" : "right";
    if (body.size() < 2 || body[0] != 'f') return "broken";
    const std::string expr = body.substr(2);
    float value = 0;
    if (Js(expr.c_str(), &value) != 0) return "broken";
    std::vector<int> used;
    for (size_t i = 0; i < expr.size();) {
        if (!std::isdigit(static_cast<unsigned char>(expr[i]))) {
            ++i;
            continue;
        }
        int n = 0;
        while (i < expr.size() && std::isdigit(static_cast<unsigned char>(expr[i])))
            n = n * 10 + (expr[i++] - '0');
        used.push_back(n);
    }
    std::vector<int> dealt(numbers.begin(), numbers.end());
    std::sort(used.begin(), used.end());
    std::sort(dealt.begin(), dealt.end());
    if (used != dealt) return "numbers";
    return value == 24.0f ? "right" : "value";
}
