// SPDX-License-Identifier: GPL-2.0-or-later
// hole_flood: what a poll costs when the swap file holds a long hole or a flood of records, in
// the swap file of the current directory (run it in a scratch directory on the file system to
// measure; it refuses to touch a kalvor.swp that is there already, and deletes its own).
//
//   hole_flood [HOLE_GB [FLOOD_RECORDS [CAP_SECONDS]]]     (defaults 100, 300000 and 600)
//
// The hole: a record for each reader, then HOLE_GB gigabytes of hole (ftruncate: no disk used),
// then another record for each reader. The flood: FLOOD_RECORDS chat records to ALL in one write
// (about 63 bytes each, 19 MB for 300,000), then a record for each reader. For each, it prints:
//   - Receive on the server's list ("SERVER") and on a player's ("alice,ALL"), called again and
//     again from the first byte after the first records: the calls until the record after the
//     hole or flood comes back, the time of a call (median and most) and all of them together,
//     and the most bytes one call went over;
//   - one poll of the server's own game code (Server::receivewaiting, on a fake machine whose
//     clock stands still): the polls until the record after it is handled, their time;
//   - the player's own playing loop (Client::play on a machine with the real clock and no
//     window): the time until the record after it is shown, and the longest time the loop went
//     without looking at the keys or idling (what a key, a signal or the time bar waits for).
// Before each reader over the hole the file's pages are dropped from the page cache, so that each
// meets it as the first one does. A walk still short of its record after CAP_SECONDS (or ten
// million calls) stops and says how far it came.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "bench/full_table.h"
#include "kalvor/client.h"
#include "platform/fake/fake_server_machine.h"
#include "platform/pc/clock.h"
#include "platform/pc/keycodes.h"
#include "platform/player_machine.h"
#include "server/server.h"
#include "swap/swap.h"

namespace {

using Wall = std::chrono::steady_clock;

double ms(Wall::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

constexpr const char* kPlayer = "alice";
constexpr const char* kPlayerList = "alice,ALL";
constexpr const char* kAfterChat = "safter";  // the chat after the hole or flood, to ALL

double cap_seconds = 600;
constexpr size_t kMostCalls = 10'000'000;  // a walk's calls timed, at most

struct Spread {
    double median = 0, most = 0, total = 0;
};

Spread spread(std::vector<double> v) {
    Spread s;
    if (v.empty()) return s;
    for (double x : v) s.total += x;
    std::sort(v.begin(), v.end());
    s.median = v[v.size() / 2];
    s.most = v.back();
    return s;
}

int64_t file_size() {
    struct stat st;
    return stat(kSwapFileName, &st) == 0 ? static_cast<int64_t>(st.st_size) : -1;
}

// Drops the file's pages from the page cache: a reader that reads the hole has every page of it
// made and zeroed on the way, as the first reader has.
void forget_cache() {
    const int fd = open(kSwapFileName, O_RDONLY);
    if (fd < 0) return;
    posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    close(fd);
}

// The records that follow the hole or the flood: one for the server, one for the player.
void send_after() {
    Send("p001", "SERVER", "e");
    Send("bob", "ALL", kAfterChat);
}

// Lays out the file; returns where the readers start (the first byte after the first records).
int64_t make_hole(int64_t hole_bytes) {
    unlink(kSwapFileName);
    Send("p001", "SERVER", "e");
    Send("bob", "ALL", "sbefore");
    const int64_t start = file_size();
    const int fd = open(kSwapFileName, O_WRONLY);
    if (fd < 0 || ftruncate(fd, start + hole_bytes) != 0) {
        std::perror("hole_flood: ftruncate");
        std::exit(1);
    }
    close(fd);
    send_after();
    return start;
}

int64_t make_flood(int records) {
    unlink(kSwapFileName);
    std::string all;
    all.reserve(static_cast<size_t>(records) * 64);
    char body[64];
    for (int i = 0; i < records; ++i) {
        // 51 bytes of body: the 63-byte records of a 19 MB flood of 300,000.
        std::snprintf(body, sizeof body, "sflood line %06d ...................................", i);
        all +=
            "\x01\x02"
            "bob\x03"
            "ALL\x04";
        all += body;
        all += '\x05';
    }
    const int fd = open(kSwapFileName, O_WRONLY | O_CREAT | O_EXCL, 0644);
    if (fd < 0 || write(fd, all.data(), all.size()) != static_cast<ssize_t>(all.size())) {
        std::perror("hole_flood: writing the flood");
        std::exit(1);
    }
    close(fd);
    send_after();
    return 0;
}

// Receive on `list` from `start` until it returns the record whose body is `want`.
void walk_receive(const char* what, const char* list, int64_t start, const char* want) {
    std::vector<double> calls;
    int64_t place = start, most_bytes = 0;
    bool reached = false;
    char from[11], message[101];
    const auto began = Wall::now();
    while (calls.size() < kMostCalls && ms(Wall::now() - began) < cap_seconds * 1000) {
        const int64_t before = place;
        const auto t0 = Wall::now();
        const int16_t got = Receive(from, list, message, &place);
        calls.push_back(ms(Wall::now() - t0));
        most_bytes = std::max(most_bytes, place - before);
        if (got == 1 && std::strcmp(message, want) == 0) {
            reached = true;
            break;
        }
    }
    const Spread s = spread(calls);
    std::printf(
        "  Receive \"%s\" (%s): %zu calls to the record after it%s; a call median "
        "%.3f ms, most %.3f ms; all %.1f ms; most bytes in one call %lld\n",
        list, what, calls.size(), reached ? "" : " (NOT REACHED: capped)", s.median, s.most,
        s.total, static_cast<long long>(most_bytes));
    if (!reached) {
        std::printf("    stopped at byte %lld of %lld\n", static_cast<long long>(place),
                    static_cast<long long>(file_size()));
    }
}

void server_polls(const char* what, int64_t start) {
    platform::FakeServerMachine machine;
    kalvor_server::Server server(machine);
    bench::seat_full_table(server);
    machine.set_tick_limit(1 << 30);
    server.filepoint = start;
    std::vector<double> polls;
    bool reached = false;
    const auto began = Wall::now();
    while (ms(Wall::now() - began) < cap_seconds * 1000) {
        const auto t0 = Wall::now();
        const int handled = server.receivewaiting();
        polls.push_back(ms(Wall::now() - t0));
        if (handled > 0) {
            reached = true;
            break;
        }
        machine.idle();  // the fake clock's guard against a spinning loop
    }
    const Spread s = spread(polls);
    std::printf(
        "  server's poll (%s): %zu polls until the record after it is handled%s; a poll "
        "median %.3f ms, most %.3f ms; all %.1f ms\n",
        what, polls.size(), reached ? "" : " (NOT REACHED: capped)", s.median, s.most, s.total);
}

// The player's machine with the real clock and no window: the frame in memory, no sound, sleeps
// that really sleep. The loop gives way where it looks at the keyboard or idles; the longest
// stretch between two such moments is how late a key, a signal or the time bar can be.
class WallClockPlayer final : public platform::PlayerMachine {
public:
    std::function<void()> on_look;  // at every look at the keyboard

    int32_t ticks() override { return clock_.ticks(); }
    platform::Frame& frame() override { return frame_; }
    bool key_waiting() override {
        gave_way();
        return !keys_.empty();
    }
    int read_key() override {
        gave_way();
        if (keys_.empty()) throw platform::WindowClosed{};  // nobody types here
        const int k = keys_.front();
        keys_.pop_front();
        return k;
    }
    void sound(int) override {}
    void nosound() override {}
    void idle_until(int32_t tick) override {
        gave_way();
        if (keys_.empty()) std::this_thread::sleep_until(clock_.time_of_tick(tick));
        last_ = Wall::now();
    }
    void sleep_seconds(int seconds) override {
        std::this_thread::sleep_for(std::chrono::seconds(seconds));
        last_ = Wall::now();
    }
    void close() override {}

    void press_alt_x() { keys_ = {0, pc::kAltX}; }
    double longest_ms() const { return longest_; }
    int64_t give_ways() const { return give_ways_; }

private:
    void gave_way() {
        const auto t = Wall::now();
        longest_ = std::max(longest_, ms(t - last_));
        last_ = t;
        ++give_ways_;
        if (on_look) on_look();
    }

    platform::TickClock clock_;
    platform::Frame frame_;
    std::deque<int> keys_;
    Wall::time_point last_ = Wall::now();
    double longest_ = 0;
    int64_t give_ways_ = 0;
};

void player_loop(const char* what, int64_t start) {
    WallClockPlayer machine;
    kalvor_client::Client client(machine);
    client.reset();
    std::snprintf(client.myname, sizeof client.myname, "%s", kPlayer);
    std::snprintf(client.receivemyname, sizeof client.receivemyname, "%s", kPlayerList);
    client.nowstate.starttime = machine.ticks();
    client.nowstate.endtime = machine.ticks() + 18 * 60;
    client.filepoint = start;

    bool seen = false, capped = false;
    int32_t seen_at = 0;
    const auto began = Wall::now();
    machine.on_look = [&] {
        if (seen || capped) return;
        const char* newest = client.talkstate[kalvor_client::kTalkLines - 1].str;
        if (std::strstr(newest, kAfterChat + 1) != nullptr) {
            seen = true;
            seen_at = machine.ticks();
            machine.press_alt_x();
        } else if (ms(Wall::now() - began) > cap_seconds * 1000) {
            capped = true;
            machine.press_alt_x();
        }
    };
    const int32_t first = machine.ticks();
    client.play();
    const double total = ms(Wall::now() - began);
    std::printf(
        "  player's loop (%s): the record after it %s after %.1f ms (%d ticks); gave way "
        "%lld times; longest time without giving way %.3f ms\n",
        what, seen ? "shown" : (capped ? "NOT SHOWN (capped)" : "NOT SHOWN"), total,
        seen_at - first, static_cast<long long>(machine.give_ways()), machine.longest_ms());
}

}  // namespace

int main(int argc, char** argv) {
    const double hole_gb = argc > 1 ? std::atof(argv[1]) : 100;
    const int flood = argc > 2 ? std::atoi(argv[2]) : 300000;
    if (argc > 3) cap_seconds = std::atof(argv[3]);
    if (hole_gb < 0 || flood < 0 || cap_seconds <= 0) {
        std::fprintf(stderr, "usage: hole_flood [HOLE_GB [FLOOD_RECORDS [CAP_SECONDS]]]\n");
        return 2;
    }
    if (access(kSwapFileName, F_OK) == 0) {
        std::fprintf(stderr, "hole_flood: %s is here already: run it in a scratch directory\n",
                     kSwapFileName);
        return 2;
    }

    std::setvbuf(stdout, nullptr, _IOLBF, 0);  // each line as it is measured
    const int64_t hole = static_cast<int64_t>(hole_gb * 1e9);
    std::printf("hole_flood: a hole of %.1f GB (%lld bytes)\n", hole_gb,
                static_cast<long long>(hole));
    std::printf("  (the file's pages dropped from the page cache before each reader)\n");
    int64_t start = make_hole(hole);
    forget_cache();
    walk_receive("hole", "SERVER", start, "e");
    forget_cache();
    walk_receive("hole", kPlayerList, start, kAfterChat);
    forget_cache();
    server_polls("hole", start);
    forget_cache();
    player_loop("hole", start);

    std::printf("hole_flood: %d chat records to ALL waiting\n", flood);
    start = make_flood(flood);
    std::printf("  (%lld bytes)\n", static_cast<long long>(file_size()));
    walk_receive("flood", "SERVER", start, "e");
    walk_receive("flood", kPlayerList, start, kAfterChat);
    server_polls("flood", start);
    player_loop("flood", start);

    unlink(kSwapFileName);
    return 0;
}
