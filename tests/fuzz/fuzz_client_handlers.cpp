// SPDX-License-Identifier: GPL-2.0-or-later
// The player's program on its playing screen, handed records of every kind with arbitrary bodies
// and senders, as its poll of the swap file hands them on, between keys and the passing of time.
// It never dies, never reads past a body's end (each body lies in a buffer of exactly its own
// length) and never writes outside its stores; the top three hold 0..3 entries, every dialog and
// talk line keeps within 119 bytes and its end mark, the input lines within 48; it answers every
// burst of deals (those read within ticks::kDealBurst of the burst's first), and only deals, with
// one roll-call record; "r" from the server, and nothing else, ends the
// playing screen; and all it writes to the swap file are well-formed records of its own kinds.
//
// Input: one byte of flags (bits 0-1: the player's name), then steps separated by zero bytes.
// A step's first byte: bits 3-7 the ticks that pass first, in steps of 4 (the time bar redrawn
// every 18, the key step on every pass); bits 0-2 what comes then:
//   1, 6, 7  a record from "SERVER" whose body is the step's other bytes;
//   2, 3     a record from "bob", or from the player itself;
//   4        a record whose sender is the bytes up to the step's first 0x03 and whose body follows;
//   0        keys: each byte a key code, 0xE0 followed by a scan code an extended key;
//   5        the next byte times 18 ticks pass.
// A body holds what a poll can deliver: it ends before its first 0x01 or 0x05, and after 100 bytes;
// a sender before its first 0x01, and after 10 bytes.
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

#include "kalvor/client.h"
#include "platform/fake/fake_player_machine.h"
#include "platform/pc/ticks.h"
#include "swap/swap.h"
#include "tests/fuzz/input_history.h"
#include "tests/fuzz/scratch_game_dir.h"

namespace {

using kalvor_client::Client;
using kalvor_client::kInputLength;
using kalvor_client::kLineRoom;

[[noreturn]] void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz_client_handlers: %s\n", what.c_str());
    std::abort();
}

void on_swap_wrong() { fail("the player's program ended through Swp_wrong"); }

const char* const kNames[4] = {"alice", "tenletters", "a", "b c"};

// A buffer of exactly the text's length and its end mark, so that AddressSanitizer sees any read
// past the end mark.
std::unique_ptr<char[]> exact(const std::string& text) {
    std::unique_ptr<char[]> out(new char[text.size() + 1]);
    std::memcpy(out.get(), text.data(), text.size());
    out[text.size()] = '\0';
    return out;
}

std::string deliverable(const std::string& bytes, const char* ends, size_t room) {
    const size_t cut = bytes.find_first_of(ends);
    std::string out = bytes.substr(0, cut);
    // A zero byte ends a field as Receive hands it on; the steps never hold one anyway.
    out = out.substr(0, std::min(out.find('\0'), room));
    return out;
}

// The machine every input plays on.
platform::FakePlayerMachine g_machine;

class Harness {
public:
    // The playing screen of a fresh login is drawn once a process for each name and copied in at
    // the start of every input (the machine with its frame, the client bound to g_machine):
    // drawing it for every input took a third of the run.
    explicit Harness(int name_index) : name_(kNames[name_index]), machine_(&g_machine) {
        static std::unique_ptr<platform::FakePlayerMachine> screens[4];
        static std::unique_ptr<Client> clients[4];
        if (clients[name_index] == nullptr) {
            g_machine = platform::FakePlayerMachine();
            client_ = std::make_unique<Client>(g_machine);
            enter_playing();
            screens[name_index] = std::make_unique<platform::FakePlayerMachine>(g_machine);
            clients[name_index] = std::make_unique<Client>(*client_);
        } else {
            g_machine = *screens[name_index];
            client_ = std::make_unique<Client>(*clients[name_index]);
        }
    }

    // A fresh login's playing screen, as the program's cycle reaches it: reset, the login's
    // names and period, then what play does before its loop.
    void enter_playing() {
        Client& c = *client_;
        c.reset();
        std::snprintf(c.myname, sizeof c.myname, "%s", name_);
        std::snprintf(c.receivemyname, sizeof c.receivemyname, "%s,ALL", name_);
        c.nowstate.starttime = machine_->ticks();
        c.nowstate.endtime = machine_->ticks() + 18 * 60;
        c.nextreceivetime = 0;
        c.nextp_percenttime = 0;
        c.setdoing(kalvor_client::Phase::kWaiting);
        c.dealheard = false;
        burst_ = false;
        c.p_playfirst();
        check("entering the playing screen");
    }

    // The loop's passes without its poll: the time bar on its timer, the key step, one idle.
    void pass(int64_t ticks) {
        Client& c = *client_;
        for (int64_t t = 0; t < ticks; ++t) {
            if (machine_->ticks() >= c.nextp_percenttime) {
                c.p_percent();
                c.checkfinishing();
                c.nextp_percenttime = machine_->ticks() + ticks::kTimeBar;
            }
            key_step();
            if (!machine_->key_waiting()) machine_->idle();
        }
    }

    void keys(const std::string& bytes) {
        for (size_t i = 0; i < bytes.size(); ++i) {
            const uint8_t b = static_cast<uint8_t>(bytes[i]);
            if (b == 0xE0 && i + 1 < bytes.size()) {
                machine_->press_extended(static_cast<uint8_t>(bytes[++i]));
            } else {
                machine_->press(b);
            }
        }
        for (int guard = 0; guard < 64 && machine_->key_waiting(); ++guard) key_step();
        check("keys");
    }

    void record(const std::string& from, const std::string& body) {
        Client& c = *client_;
        const auto f = exact(from);
        const auto m = exact(body);
        const bool from_server = from == "SERVER";
        const char kind = body.empty() ? '\0' : body[0];
        const int32_t read_at = machine_->ticks();
        const bool ends = c.handle(f.get(), m.get());
        if (ends != (from_server && kind == 'r'))
            fail(std::string("handle gave ") + (ends ? "true" : "false") + " for kind '" + kind +
                 "' from '" + from + "'");
        if (from_server && kind == 'g') {
            if (!burst_ || int64_t{read_at} - burst_start_ >= ticks::kDealBurst) {
                ++bursts_;
                burst_ = true;
                burst_start_ = read_at;
            }
            if (c.doing != kalvor_client::Phase::kAnswering)
                fail("a deal left the phase at " + std::to_string(static_cast<int>(c.doing)));
        }
        check("a record");
        if (ends) enter_playing();
    }

    void finish() {
        // What the player's program sent is in the file, even where its helper was slow to write
        // it, so that none of it lands in the next input's file.
        Swp_flush();
        check("the end");
        check_written();
    }

private:
    void key_step() {
        if (client_->doingkey() == 1) enter_playing();  // Alt+X: back to the login, and in again
    }

    static bool ended(const char* s, size_t room) { return std::memchr(s, 0, room) != nullptr; }

    void check(const char* after) {
        const Client& c = *client_;
        auto bad = [after](const std::string& what) { fail(what + ", after " + after); };
        if (c.nowtop3_topn < 0 || c.nowtop3_topn > 3)
            bad("top-three count " + std::to_string(c.nowtop3_topn));
        for (const auto& e : c.nowtop3) {
            if (!ended(e.name, sizeof e.name)) bad("a top-three name runs past its store");
        }
        for (const auto& line : c.dialogstate) {
            if (!ended(line.str, kLineRoom)) bad("a dialog line runs past 119 bytes");
            if (line.color < 0 || line.color > 15) bad("a dialog line's colour");
        }
        for (const auto& line : c.talkstate) {
            if (!ended(line.str, kLineRoom)) bad("a talk line runs past 119 bytes");
        }
        const auto& k = c.keystate;
        if (k.answerl < 0 || k.answerl > kInputLength || k.talkl < 0 || k.talkl > kInputLength ||
            std::strlen(k.answer) != static_cast<size_t>(k.answerl) ||
            std::strlen(k.talk) != static_cast<size_t>(k.talkl))
            bad("an input line and its length disagree");
        if (k.w < 0 || k.w > 2) bad("the selected row");
        if (static_cast<int>(c.doing) < 0 || static_cast<int>(c.doing) > 2)
            bad("the phase " + std::to_string(static_cast<int>(c.doing)));
        if (c.nowstate.hidepossibleanswer != 0 && c.nowstate.hidepossibleanswer != 1)
            bad("nowstate.hidepossibleanswer");
        if (std::strcmp(c.myname, name_) != 0) bad("the player's name changed");
        if (std::string(c.receivemyname) != std::string(name_) + ",ALL")
            bad("the recipient list changed");
    }

    // Everything in the swap file is the player's own: the roll call, answers, claims, chat.
    void check_written() const {
        std::ifstream in(kSwapFileName, std::ios::binary);
        const std::string file((std::istreambuf_iterator<char>(in)),
                               std::istreambuf_iterator<char>());
        size_t i = 0;
        int64_t roll_calls = 0;
        while (i < file.size()) {
            const size_t start = i;
            if (file.size() - i < 5 || file[i] != '\x01' || file[i + 1] != '\x02')
                fail("the file holds something other than a record at " + std::to_string(i));
            i += 2;
            std::string fields[3];
            for (int f = 0; f < 3; ++f) {
                for (;;) {
                    if (i >= file.size()) fail("a record cut short");
                    const char ch = file[i++];
                    if (ch == static_cast<char>(3 + f)) break;
                    if (ch == 0 || (ch >= 1 && ch <= 5)) fail("a zero or framing byte in a field");
                    fields[f] += ch;
                }
            }
            if (i - start > 125) fail("a record longer than 125 bytes");
            const std::string& body = fields[2];
            const bool ok =
                fields[0] == name_ &&
                ((fields[1] == "SERVER" &&
                  (body == "e" || body == "fi" ||
                   (body.compare(0, 2, "fj") == 0 && body.size() <= 2 + kInputLength))) ||
                 (fields[1] == "ALL" && body.compare(0, 1, "s") == 0 &&
                  body.size() <= 1 + kInputLength));
            if (!ok) fail("an unexpected record: " + fields[0] + " > " + fields[1] + ": " + body);
            if (body == "e") ++roll_calls;
        }
        if (roll_calls != bursts_)
            fail(std::to_string(bursts_) + " bursts of deals, " + std::to_string(roll_calls) +
                 " roll calls");
    }

    const char* name_;
    platform::FakePlayerMachine* machine_;
    std::unique_ptr<Client> client_;
    int64_t bursts_ = 0;
    bool burst_ = false;       // a deal was answered since the playing screen came up
    int32_t burst_start_ = 0;  // when
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    enter_scratch_game_dir("kalvor-fuzz-client", on_swap_wrong);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz_history::add(data, size);
    if (size < 1 || size > 4096) return 0;
    std::remove(kSwapFileName);
    Harness h(data[0] & 3);

    size_t i = 1;
    while (i < size) {
        size_t end = i;
        while (end < size && data[end] != 0) ++end;
        if (end > i) {
            const uint8_t op = data[i];
            const std::string rest(reinterpret_cast<const char*>(data + i + 1), end - i - 1);
            h.pass(4 * (op >> 3));
            switch (op & 7) {
                case 0:
                    h.keys(rest);
                    break;
                case 2:
                    h.record("bob", deliverable(rest, "\x01\x05", 100));
                    break;
                case 3:
                    h.record(kNames[data[0] & 3], deliverable(rest, "\x01\x05", 100));
                    break;
                case 4: {
                    const size_t cut = rest.find('\x03');
                    const std::string from = deliverable(rest.substr(0, cut), "\x01", 10);
                    const std::string body =
                        cut == std::string::npos ? std::string() : rest.substr(cut + 1);
                    h.record(from, deliverable(body, "\x01\x05", 100));
                    break;
                }
                case 5:
                    h.pass(18 * (rest.empty() ? 1 : static_cast<uint8_t>(rest[0])));
                    break;
                default:
                    h.record("SERVER", deliverable(rest, "\x01\x05", 100));
                    break;
            }
        }
        i = end + 1;
    }
    h.finish();
    return 0;
}
