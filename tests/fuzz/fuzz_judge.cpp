// SPDX-License-Identifier: GPL-2.0-or-later
// The server in a running deal, fed records to "SERVER" with arbitrary senders and bodies through
// the swap file: logins, roll-call answers, answers and their claims, probes, anything. The real
// deal loop reads them, one a poll, on the fake machine, across deal ends. It never dies and never
// spins; the table keeps scores within 0..9999, unique names none of them reserved; and every
// byte it appends is a well-formed record whose body has the layout of its kind.
//
// Input: one byte of flags (bit 0: deals without a solution allowed; bits 1-3: how many players
// sit at the table; bits 4-5: their scores), four bytes of dealt numbers (each taken modulo 13,
// plus 1), then records separated by zero bytes. A record's first byte: bits 0-2 its sender
// (0: the bytes up to the record's first 0x03, the body following it; 1-7: alice, bob, carol, the
// last player, the unknown "zed", "ALL", "SERVER"), bits 3-7 the wait before it is written, in
// steps of 20 ticks. Its other bytes are the body, written as they are: framing bytes in them
// break the record, as a hostile writer would. The table's first five players are alice, bob,
// carol, dave and eve, as far as it has room.
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "arith/answer24.h"
#include "platform/fake/fake_server_machine.h"
#include "server/server.h"
#include "swap/swap.h"
#include "tests/fuzz/input_history.h"
#include "tests/fuzz/scratch_game_dir.h"

namespace {

using kalvor_server::kMaxPlayers;
using kalvor_server::Server;

bool g_show =
    false;  // KALVOR_FUZZ_SHOW=1: every record written, to stderr, for a look at one input

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_judge: %s\n", what.c_str());
    std::abort();
}

void on_swap_wrong() { fail("the server ended through Swp_wrong"); }

// The file's bytes from `from` on (the rest was checked already).
std::string file_bytes(size_t from) {
    std::ifstream in(kSwapFileName, std::ios::binary);
    in.seekg(static_cast<std::streamoff>(from));
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void append(const std::string& bytes) {
    const int fd = open(kSwapFileName, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0666);
    if (fd < 0) fail("cannot append to the swap file");
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()))
        fail("short write to the swap file");
    close(fd);
}

bool is_digits(const std::string& s, size_t from, size_t count) {
    if (from + count > s.size()) return false;
    for (size_t i = from; i < from + count; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
    }
    return true;
}

// A digit field as the players read it (ten's complement in the upper half).
int32_t field(const std::string& s, size_t from, size_t width) {
    int16_t at = static_cast<int16_t>(from);
    return turnnumber(s.c_str(), &at, static_cast<int16_t>(width));
}

[[noreturn]] void bad_record(const char* why, const std::string& to, const std::string& body) {
    std::string shown;
    for (unsigned char c : body) {
        char hex[8];
        if (c >= 32 && c < 127) {
            shown += static_cast<char>(c);
        } else {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            shown += hex;
        }
    }
    fail(std::string("server wrote a bad record (") + why + ") to '" + to + "': '" + shown + "'");
}

// One record the server wrote: recipient and body.
void check_body(const std::string& to, const std::string& b) {
    if (b.empty()) bad_record("empty body", to, b);
    const char kind = b[0];
    const bool to_all = to == "ALL";
    switch (kind) {
        case 'g': {
            if (!to_all) bad_record("deal not to ALL", to, b);
            if (b.size() < 10) bad_record("deal too short", to, b);
            for (int i = 1; i <= 4; ++i) {
                if (b[i] < '1' || b[i] > '0' + 13) bad_record("dealt number out of 1..13", to, b);
            }
            const int players = static_cast<unsigned char>(b[5]) - '0';
            const int top = static_cast<unsigned char>(b[6]) - '0';
            if (players < 0 || players > kMaxPlayers) bad_record("player count", to, b);
            if (top != std::min(players, 3)) bad_record("top count", to, b);
            if (b.size() != static_cast<size_t>(7 + 15 * top + 3)) bad_record("deal length", to, b);
            for (int k = 0; k < top; ++k) {
                const size_t at = 7 + 15 * static_cast<size_t>(k) + 10;
                if (!is_digits(b, at, 5)) bad_record("top score digits", to, b);
                const int32_t score = field(b, at, 5);
                if (score < 0 || score > 9999) bad_record("top score out of 0..9999", to, b);
            }
            if (!is_digits(b, b.size() - 3, 3)) bad_record("seconds digits", to, b);
            return;
        }
        case 'v':
            if (!to_all) bad_record("answer not to ALL", to, b);
            return;
        case 'x':
            if (to != "$$$$$$$" || b != "x") bad_record("probe answer", to, b);
            return;
        default:
            break;
    }
    if (to_all || to == "$$$$$$$") {
        // A reply goes to the sender of what it answers; only a hostile sender is called so.
        if (kind != 'p' && kind != 'r') bad_record("reply to a reserved name", to, b);
    }
    switch (kind) {
        case 'p':
        case 'y':
        case 'r':
            if (b.size() != 1) bad_record("one-letter reply", to, b);
            return;
        case 'q':
            if (b.size() != 4 || !is_digits(b, 1, 3)) bad_record("login reply", to, b);
            return;
        case 'h': {
            if (b.size() != 19 || !is_digits(b, 1, 18)) bad_record("standing layout", to, b);
            const int32_t score = field(b, 1, 5), upper = field(b, 6, 5), lower = field(b, 11, 5),
                          rank = field(b, 16, 3);
            if (score < 0 || score > 9999 || upper < score || upper > 9999 || lower < 0 ||
                lower > score || rank < 1 || rank > kMaxPlayers)
                bad_record("standing values", to, b);
            // Rank 1: nobody above, and 9999 stands in for the upper neighbour.
            if (rank == 1 ? upper != 9999 : upper <= score)
                bad_record("rank and upper neighbour disagree", to, b);
            return;
        }
        case 'k': {
            if (b.size() != 10 || !is_digits(b, 1, 9)) bad_record("right layout", to, b);
            const int32_t points = field(b, 1, 3), place = field(b, 4, 3), later = field(b, 7, 3);
            if (points < 10 || points > 50 || place < 1 || later < 0 ||
                points != (later > 40 ? 10 : 50 - later))
                bad_record("right values", to, b);
            return;
        }
        case 'l': {
            if (b.size() < 4) bad_record("wrong layout", to, b);
            const char why = b[1];
            size_t at = 2;
            if (why == 'n') {
                if (!is_digits(b, 2, 5)) bad_record("wrong value digits", to, b);
                const int32_t value = field(b, 2, 5);
                if (value < -32768 || value > 32767) bad_record("value beyond 16 bits", to, b);
                at = 7;
            } else if (why != 'm' && why != 't' && why != 'u') {
                bad_record("wrong letter", to, b);
            }
            if (b.size() != at + 2 || b.compare(at, 2, "10") != 0)
                bad_record("points taken", to, b);
            return;
        }
        default:
            bad_record("unknown kind", to, b);
    }
}

// Every byte of `file`, which starts at `offset` in the swap file, is the server's: whole
// records, back to back.
void check_server_bytes(const std::string& file, size_t offset) {
    const size_t to = file.size();
    size_t i = 0;
    while (i < to) {
        const size_t start = i;
        auto fail_at = [&](const char* why) {
            fail(std::string("server bytes at ") + std::to_string(offset + start) + ": " + why);
        };
        if (to - i < 5 || file[i] != '\x01' || file[i + 1] != '\x02') fail_at("no record start");
        i += 2;
        std::string fields[3];
        for (int f = 0; f < 3; ++f) {
            const char end = static_cast<char>(3 + f);
            for (;;) {
                if (i >= to) fail_at("record cut");
                const char c = file[i++];
                if (c == end) break;
                if (c == 0 || (c >= 1 && c <= 5)) fail_at("zero or framing byte inside a field");
                fields[f] += c;
            }
        }
        if (i - start > 125) fail_at("record longer than 125 bytes");
        if (fields[0].size() > 10 || fields[1].size() > 10 || fields[2].size() > 100)
            fail_at("field too long");
        if (fields[0].find(',') != std::string::npos || fields[1].find(',') != std::string::npos)
            fail_at("comma in a name");
        if (fields[0] != "SERVER") fail_at("sender is not SERVER");
        if (g_show)
            std::fprintf(stderr, "  SERVER > %-10s %s\n", fields[1].c_str(), fields[2].c_str());
        check_body(fields[1], fields[2]);
    }
}

bool reserved(const char* name) {
    auto same = [](const char* a, const char* b) {
        for (; *a && *b; ++a, ++b) {
            const char x = *a >= 'a' && *a <= 'z' ? static_cast<char>(*a - 32) : *a;
            if (x != *b) return false;
        }
        return *a == *b;
    };
    return same(name, "ALL") || same(name, "SERVER") || same(name, "$$$$$$$");
}

void check_table(const Server& s) {
    std::unordered_set<std::string_view> names;
    if (s.nowplayernumber < 0 || s.nowplayernumber > kMaxPlayers) fail("player count out of range");
    for (int i = 0; i < s.nowplayernumber; ++i) {
        const auto& p = s.playerdatas[i];
        if (!std::memchr(p.name, 0, sizeof p.name)) fail("a name runs past its entry");
        if (p.score < 0 || p.score > 9999) fail("score out of 0..9999: " + std::to_string(p.score));
        if (p.logined != 0 && p.logined != 1) fail("logined neither 0 nor 1");
        if (reserved(p.name)) fail(std::string("reserved name in the table: ") + p.name);
        // A set, not every pair: with 200 players the pairs took a quarter of the run.
        if (!names.insert(p.name).second) fail(std::string("name twice in the table: ") + p.name);
    }
    const auto& d = s.nowstate;
    if (d.rightplayernumber < 0 || d.rightplayernumber > d.finishedplayernumber)
        fail("more right answers than answers");
    if (d.thisplayernumber < 0 || d.thisplayernumber > kMaxPlayers)
        fail("players kept out of range");
}

const int kTableSizes[8] = {1, 2, 3, 5, 44, 45, 46, 200};
const char* const kNamed[5] = {"alice", "bob", "carol", "dave", "eve"};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enter_scratch_game_dir("kalvor-fuzz-judge", on_swap_wrong);
    g_show = std::getenv("KALVOR_FUZZ_SHOW") != nullptr;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_history::add(data, size);
    if (size < 5 || size > 4096) return 0;
    std::remove(kSwapFileName);

    auto machine = std::make_unique<platform::FakeServerMachine>();
    auto server = std::make_unique<Server>(*machine);
    Server& s = *server;

    // The table: players present in the deal that has just ended, so the deal keeps them all.
    const uint8_t flags = data[0];
    s.cannoanswer = flags & 1;
    const int players = kTableSizes[(flags >> 1) & 7];
    const int scores = (flags >> 4) & 3;
    for (int i = 0; i < players; ++i) {
        auto& p = s.playerdatas[i];
        if (i < 5) {
            std::snprintf(p.name, sizeof p.name, "%s", kNamed[i]);
        } else {
            std::snprintf(p.name, sizeof p.name, "p%03d", i);
        }
        static const int16_t kEdges[5] = {9990, 5, 100, 0, 9999};
        switch (scores) {
            case 0:
                p.score = i < 5 ? kEdges[i] : static_cast<int16_t>(100 + i);
                break;
            case 1:
                p.score = 100;
                break;
            case 2:
                p.score = static_cast<int16_t>(9999 - 50 * i);
                break;
            default:
                p.score = static_cast<int16_t>((i * 7919) % 10000);
                break;
        }
        p.logined = 1;
    }
    s.nowplayernumber = static_cast<int16_t>(players);
    const std::string last = s.playerdatas[players - 1].name;

    // The deal's numbers, as if it had dealt them; a deal it would not deal is left as dealt.
    int16_t num[4];
    for (int i = 0; i < 4; ++i) num[i] = static_cast<int16_t>(data[1 + i] % 13 + 1);
    machine->at_tick(1, [&s, num] {
        float ok[4];
        char text[100];
        for (int i = 0; i < 4; ++i) ok[i] = num[i];
        const int16_t have = answer24(ok, text);
        if (have != 1 && s.cannoanswer != 1) return;
        std::memcpy(s.nowstate.num, num, sizeof num);
        s.nowstate.haveanswer = have;
        if (have == 1)
            std::snprintf(s.nowstate.possibleanswer, sizeof s.nowstate.possibleanswer, "%s", text);
    });

    // Everything in the file between two of our writes is the server's.
    size_t checked = 0;
    auto check_now = [&] {
        // What the server sent is in the file, even where its helper was slow to write it.
        Swp_flush();
        const std::string file = file_bytes(checked);
        check_server_bytes(file, checked);
        checked += file.size();
        check_table(s);
    };

    int32_t tick = 2;
    int records = 0;
    size_t i = 5;
    while (i < size) {
        size_t end = i;
        while (end < size && data[end] != 0) ++end;
        if (end > i) {
            const uint8_t op = data[i];
            std::string body(reinterpret_cast<const char*>(data + i + 1), end - i - 1);
            std::string from;
            switch (op & 7) {
                case 1:
                    from = "alice";
                    break;
                case 2:
                    from = "bob";
                    break;
                case 3:
                    from = "carol";
                    break;
                case 4:
                    from = last;
                    break;
                case 5:
                    from = "zed";
                    break;
                case 6:
                    from = "ALL";
                    break;
                case 7:
                    from = "SERVER";
                    break;
                default: {
                    const size_t cut = body.find('\x03');
                    from = body.substr(0, cut);
                    body = cut == std::string::npos ? std::string() : body.substr(cut + 1);
                    break;
                }
            }
            tick += 20 * (op >> 3);
            const std::string record =
                std::string("\x01\x02") + from + "\x03SERVER\x04" + body + "\x05";
            machine->at_tick(tick, [&, record] {
                check_now();
                if (g_show)
                    std::fprintf(stderr, "tick %d: %s\n", machine->ticks(), record.c_str() + 2);
                append(record);
                checked += record.size();
            });
            ++records;
        }
        i = end + 1;
    }

    // One record a poll: time enough for every one, and a little more.
    const int32_t limit = std::min<int32_t>(tick + 10 * records + 40, 20000);
    machine->set_tick_limit(limit);
    s.filepoint = 0;
    try {
        s.play();
    } catch (const platform::FakeMachineStop& stop) {
        if (std::strcmp(stop.what(), "the test's time ran out") != 0)
            fail(std::string("the server stopped: ") + stop.what());
    } catch (...) {
        fail("the server threw");
    }
    check_now();
    return 0;
}
