// SPDX-License-Identifier: GPL-2.0-or-later
// Sending and receiving records, and reading files that programs other than ours have written.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

#include "swap/backend.h"
#include "swap/memory_backend.h"
#include "swap/read_window.h"
#include "swap/swap.h"
#include "swap_dir.h"

namespace {

using SendReceive = SwapDirTest;

// Equality is defaulted so that whole vectors of records can be compared in one EXPECT_EQ: a
// missing, extra, altered or out-of-order record all fail the same check.
struct Got {
    std::string from, body;
    bool operator==(const Got&) const = default;
};

using Gots = std::vector<Got>;

// Lets a failed comparison print the records as sender|body instead of raw bytes. It has to stay
// in the same namespace as Got for gtest to find it.
std::ostream& operator<<(std::ostream& os, const Got& g) { return os << g.from << "|" << g.body; }

// Everything waiting for the list, as a program that empties its queue at every poll gets it.
std::vector<Got> ReceiveAll(const char* list, int64_t* place) {
    // Receive moves *place itself, so a caller can pass the same place again later and get only
    // what has come since. The loop ends at the first result other than 1.
    std::vector<Got> got;
    // Room for the longest fields a reader is given, 10 and 100 bytes, with the closing zero of
    // each.
    char from[11], message[101];
    while (Receive(from, list, message, place) == 1) got.push_back({from, message});
    return got;
}

// Asks only whether the name is there. Opening the file to find out could create it and spoil the
// checks on who creates it.
bool SwapFileExists() { return access(kSwapFileName, F_OK) == 0; }

// The table of record cases runs against every backend of the swap layer: the file through its
// helper process, the file with the calls made in-process (a local disk), and the memory.
enum class Backend { kHelper, kInProcess, kMemory };

class RecordCases : public SwapDirTest, public testing::WithParamInterface<Backend> {
protected:
    void SetUp() override {
        SwapDirTest::SetUp();
        // The backend is picked after the base set-up and before the test body, so the calls in
        // the body already go through it.
        switch (GetParam()) {
            case Backend::kHelper:
                swap_detail::hand_every_call_over(true);
                break;
            case Backend::kInProcess:
                GetEnd();  // the helper finds the directory local: the calls after are made here
                break;
            case Backend::kMemory:
                swap_memory::use();
                swap_memory::replace("");
                break;
        }
    }
    // Undoes both switches whatever the parameter was. They are settings of the program and not of
    // this object, so one left on would carry over into later tests.
    void TearDown() override {
        swap_detail::use_backend(swap_detail::kFileBackend);
        swap_detail::hand_every_call_over(false);
        SwapDirTest::TearDown();
    }
    static bool InMemory() { return GetParam() == Backend::kMemory; }
    static std::string Read() { return InMemory() ? swap_memory::contents() : ReadSwapFile(); }
    // Replaces everything there was, while Append leaves the earlier bytes, and so a reader's
    // place among them, as they are.
    static void Write(const std::string& bytes) {
        InMemory() ? swap_memory::replace(bytes) : WriteSwapFile(bytes);
    }
    static void Append(const std::string& bytes) {
        InMemory() ? swap_memory::append(bytes) : AppendSwapFile(bytes);
    }
};

// gtest takes only letters, digits and underscores in these names and wants them unique. They end
// the test's full name, as in Backends/RecordCases.ReadsWhateverIsInTheFile/Helper.
const char* Named(const testing::TestParamInfo<Backend>& info) {
    return info.param == Backend::kHelper      ? "Helper"
           : info.param == Backend::kInProcess ? "InProcess"
                                               : "Memory";
}

INSTANTIATE_TEST_SUITE_P(Backends, RecordCases,
                         testing::Values(Backend::kHelper, Backend::kInProcess, Backend::kMemory),
                         Named);

// The order matters: GetEnd is checked first, because the Receive after it creates the file.
TEST_F(SendReceive, MissingFile) {
    EXPECT_EQ(GetEnd(), 0);
    EXPECT_FALSE(SwapFileExists()) << "GetEnd creates nothing";

    int64_t place = 0;
    char from[11], message[101];
    EXPECT_EQ(Receive(from, "Bob,ALL", message, &place), 0);
    EXPECT_EQ(place, 0);
    EXPECT_TRUE(SwapFileExists()) << "Receive creates the file";
    EXPECT_EQ(ReadSwapFile(), "");
}

TEST_F(SendReceive, FirstSendCreatesTheFile) {
    EXPECT_EQ(Send("SERVER", "Bob", "q045"), 1);
    EXPECT_EQ(ReadSwapFile(), Record("SERVER", "Bob", "q045"));
    // 5 framing bytes, 6 for SERVER, 3 for Bob and 4 for q045 make 18.
    EXPECT_EQ(GetEnd(), 18);
}

// The earlier bytes hold no framing at all: Send adds behind them without minding what they are.
TEST_F(SendReceive, SendAppendsAndNeverEmpties) {
    WriteSwapFile("earlier game");
    Send("Ann", "ALL", "shello");
    EXPECT_EQ(ReadSwapFile(), "earlier game" + Record("Ann", "ALL", "shello"));
}

TEST_P(RecordCases, SendCutsAndCleansFields) {
    struct Case {
        std::string from, to, body;
        std::string written;
    };
    const std::string body150(150, 'b');
    // Names are cut to 10 bytes and bodies to 100. Bytes 0x01 to 0x05 would be taken for framing,
    // so one underscore replaces each: the six bytes s, a, 0x03, b, 0x01, 0x05 become sa_b__. A
    // tab, 0x7f and bytes from 0x80 up go out unchanged. The literal is split before the b because
    // a hex escape swallows the hex digits that follow it, and \x03b would be one character.
    const Case cases[] = {
        {"ABCDEFGHIJKL", "SERVER", "o", Record("ABCDEFGHIJ", "SERVER", "o")},
        {"SERVER", "Bob", body150, Record("SERVER", "Bob", std::string(100, 'b'))},
        {"SERVER", "ABCDEFGHIJKL", "r", Record("SERVER", "ABCDEFGHIJ", "r")},
        {"ABCDEFGHIJKL", "ABCDEFGHIJKL", body150,  // the longest record: 125 bytes
         Record("ABCDEFGHIJ", "ABCDEFGHIJ", std::string(100, 'b'))},
        {"Ann", "ALL", "s", Record("Ann", "ALL", "s")},
        {"Ann", "ALL", "", Record("Ann", "ALL", "")},
        {"Ann", "ALL",
         "sa\x03"
         "b\x01\x05",
         Record("Ann", "ALL", "sa_b__")},
        {"A\x04n", "AL\x02", "s", Record("A_n", "AL_", "s")},
        {"Ann", "ALL", "s1,2,3", Record("Ann", "ALL", "s1,2,3")},
        {"Ann", "ALL", "s\x80\xff\x7f\t", Record("Ann", "ALL", "s\x80\xff\x7f\t")},
    };
    for (const Case& c : cases) {
        // Emptied before each case, so that what is read back is this one record.
        Write("");
        Send(c.from.c_str(), c.to.c_str(), c.body.c_str());
        EXPECT_EQ(Read(), c.written) << c.from << " " << c.to << " " << c.body;
    }
}

// A name must match whole and in the same case: bob, Bo and Bobby are all strangers to Bob. An
// empty body is still a record and is handed over.
TEST_P(RecordCases, ReaderGetsItsOwnRecordsInOrder) {
    int64_t place = GetEnd();
    Send("SERVER", "Bob", "h1");
    Send("SERVER", "Al", "h2");
    Send("SERVER", "bob", "h3");
    Send("SERVER", "Bo", "h4");
    Send("SERVER", "Bobby", "h5");
    Send("Ann", "ALL", "s6");
    Send("SERVER", "Bob", "");
    Send("Bob", "SERVER", "e");

    char from[11], message[101];
    ASSERT_EQ(Receive(from, "Bob,ALL", message, &place), 1);
    EXPECT_STREQ(from, "SERVER");
    EXPECT_STREQ(message, "h1");
    // The place stops right behind the record given, here at byte 16, however much was read, so
    // the next call finds the following record.
    EXPECT_EQ(place, static_cast<int64_t>(Record("SERVER", "Bob", "h1").size()));

    EXPECT_EQ(ReceiveAll("Bob,ALL", &place), (std::vector<Got>{{"Ann", "s6"}, {"SERVER", ""}}));
    // The last record is for SERVER, yet Bob's place moves past it to the end; otherwise later
    // polls would go over it again.
    EXPECT_EQ(place, GetEnd());
    EXPECT_EQ(ReceiveAll("Bob,ALL", &place), Gots()) << "passed-over records are gone";

    // Reading takes nothing out of the file: a second reader starting from 0 still finds its
    // record after Bob has read everything.
    int64_t server = 0;
    EXPECT_EQ(ReceiveAll("SERVER", &server), Gots({{"Bob", "e"}}));
}

TEST_F(SendReceive, PlayersSharingOneReadEachGetTheirOwnRecordsOnceInOrder) {
    // As in kalvor-bot: one read to the end serves every player of the program for a while, each
    // from its own place, while records for them keep coming; in the end each has had exactly
    // its own, in the order written.
    const ChildOutcome outcome = RunInChild([] {
        // Set inside the child, so the setting ends with that process and the other tests keep
        // their own.
        swap_detail::share_reads(400'000'000);
        constexpr int kPlayers = 20;
        std::vector<int64_t> places(kPlayers, GetEnd());
        std::vector<std::vector<std::string>> got(kPlayers), sent(kPlayers);
        auto name = [](int p) { return "p" + std::to_string(p); };
        auto poll = [&](int p) {
            char from[11], message[101];
            const std::string list = name(p) + ",ALL";
            while (Receive(from, list.c_str(), message, &places[p]) == 1) got[p].push_back(message);
        };
        for (int round = 0; round < 6; ++round) {
            for (int k = 0; k < 7; ++k) {
                // Steps of 3 modulo 20 give seven different players a round: 0, 3, 6, 9, 12, 15,
                // 18 in round 0, then 7, 10, 13, 16, 19, 2, 5 in round 1.
                const int p = (round * 7 + k * 3) % kPlayers;
                const std::string body = "h" + std::to_string(round) + "." + std::to_string(k);
                Send("SERVER", name(p).c_str(), body.c_str());
                sent[p].push_back(body);
            }
            if (round % 2 == 0) {
                Send("SERVER", "ALL", ("g" + std::to_string(round)).c_str());
                // A record to ALL is due to all twenty. It is noted after the round's own records
                // because it is sent after them, and the final comparison is by order too.
                for (auto& s : sent) s.push_back("g" + std::to_string(round));
            }
            // p1 first, p0 only now and then: the bytes p1 reads begin ahead of p0's place.
            poll(1);
            // Even rounds poll players 2, 4 to 18 and odd rounds 3, 5 to 19, so about half the
            // places lag behind the others. Player 0 is polled only in rounds 2 and 5.
            for (int p = 2 + round % 2; p < kPlayers; p += 2) poll(p);
            if (round % 3 == 2) poll(0);
            usleep(450'000);  // the shared bytes are old now: the next round reads the file
        }
        // Fetches what is left for players not polled since their last record; only after this
        // must got equal sent.
        for (int p = 0; p < kPlayers; ++p) poll(p);
        // A failed EXPECT in the child would not reach the parent's result, so differences are
        // printed and the parent expects empty output.
        for (int p = 0; p < kPlayers; ++p) {
            if (got[p] != sent[p])
                std::printf("%s: %zu of %zu\n", name(p).c_str(), got[p].size(), sent[p].size());
        }
        // _exit does not flush stdio, so without this the printed differences could be lost and
        // the test would pass.
        std::fflush(stdout);
        _exit(0);
    });
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

TEST_F(SendReceive, StartsAtTheEndItTookAtStart) {
    Send("SERVER", "ALL", "gold");
    // Taken between the two sends: gold lies before this place and must not be given, gnew lies
    // behind it.
    int64_t place = GetEnd();
    Send("SERVER", "ALL", "gnew");
    EXPECT_EQ(ReceiveAll("Bob,ALL", &place), Gots({{"SERVER", "gnew"}}));
}

// Files written by anybody: junk, damage, framing bytes where they do not belong.
struct RawCase {
    const char* name;
    // Written as it stands, without Send's cleaning. In the body case, the first 9 bytes of the
    // record for X end after the d of dead, so the 0x01 that opens kA falls inside an unfinished
    // body: that record is dropped and kA is read whole.
    std::string bytes;
    // Pieces are parted by commas. A name and a piece match when their first 10 bytes do, so
    // BobBobBobBob is found by BobBobBobBo. The empty piece after the comma in "Bob," matches an
    // empty recipient.
    const char* list;
    std::vector<Got> got;
    int64_t end_place;  // -1: the end of the file
};

// These two must stay above the table: globals of one source file are built from top to bottom,
// and the table copies their bytes. kA is 16 bytes long and kB 13.
const std::string kA = Record("SERVER", "Bob", "h1");
const std::string kB = Record("Ann", "ALL", "s2");

// The place goes to the end of the file unless the tail may still grow into a record. A final
// 0x01, alone or with an unfinished record behind it, holds the place at that byte, whoever the
// record is for; 0x01 followed by z can no longer become one and is passed.
const RawCase kRawCases[] = {
    {"junk between records",
     "xx" + kA + "\x05\x03\x04zz" + kB + "tail",
     "Bob,ALL",
     {{"SERVER", "h1"}, {"Ann", "s2"}},
     -1},
    {"0x01 not followed by 0x02 is passed over", "\x01x" + kA, "Bob", {{"SERVER", "h1"}}, -1},
    {"the byte after a stray 0x01 may begin a record",
     "\x01" + kA + "\x01\x05" + kB,
     "Bob,ALL",
     {{"SERVER", "h1"}, {"Ann", "s2"}},
     -1},
    {"a 0x01 inside the sender abandons the record",
     "\x01\x02SE" + kA,
     "Bob",
     {{"SERVER", "h1"}},
     -1},
    {"a 0x01 inside the recipient",
     "\x01\x02S\x03"
     "Bo" +
         kA,
     "Bob",
     {{"SERVER", "h1"}},
     -1},
    {"a 0x01 inside the body",
     Record("X", "Bob", "dead").substr(0, 9) + kA,
     "Bob",
     {{"SERVER", "h1"}},
     -1},
    {"a record cut by the end waits on its 0x01",
     kA + "\x01\x02SERV",
     "Bob",
     {{"SERVER", "h1"}},
     static_cast<int64_t>(kA.size())},
    {"a lone 0x01 at the end waits too",
     kA + "\x01",
     "Bob",
     {{"SERVER", "h1"}},
     static_cast<int64_t>(kA.size())},
    {"a cut record for somebody else waits too",
     kA + "\x01\x02S\x03"
          "Al\x04h",
     "Bob",
     {{"SERVER", "h1"}},
     static_cast<int64_t>(kA.size())},
    {"a stray 0x01 before the end does not", kA + "\x01zz", "Bob", {{"SERVER", "h1"}}, -1},
    {"other framing bytes are part of a field",
     "\x01\x02"
     "A\x04\x05"
     "B\x03"
     "Bob\x04"
     "m\x02\x03\x04y\x05",
     "Bob",
     {{"A\x04\x05"
       "B",
       "m\x02\x03\x04y"}},
     -1},
    {"long fields give their first 10 and 100 bytes",
     Record("ABCDEFGHIJKLMN", "BobBobBobBob", std::string(150, 'z')),
     "Al,BobBobBobBo",
     {{"ABCDEFGHIJ", std::string(100, 'z')}},
     -1},
    {"a long list",
     Record("S", "Al", "1") + Record("S", "Bob", "2"),
     "a,b,c,d,e,f,g,h,i,j,Bob",
     {{"S", "2"}},
     -1},
    {"an empty recipient and an empty piece",
     Record("S", "", "1") + kA,
     "Bob,",
     {{"S", "1"}, {"SERVER", "h1"}},
     -1},
    {"nothing but junk", "\x05\x04\x03\x02junk", "Bob", {}, -1},
};

TEST_P(RecordCases, ReadsWhateverIsInTheFile) {
    for (const RawCase& c : kRawCases) {
        Write(c.bytes);
        int64_t place = 0;
        EXPECT_EQ(ReceiveAll(c.list, &place), c.got) << c.name;
        EXPECT_EQ(place, c.end_place < 0 ? static_cast<int64_t>(c.bytes.size()) : c.end_place)
            << c.name;
    }
}

TEST_P(RecordCases, RecordCompletedLaterIsReadWhole) {
    const std::string rec = Record("SERVER", "Bob", "k050001000");
    // Cut at every byte: the reader waits on the 0x01 and gets the record whole once it is done.
    for (size_t cut = 1; cut < rec.size(); ++cut) {
        Write(kB + rec.substr(0, cut));
        int64_t place = 0;
        EXPECT_EQ(ReceiveAll("Bob,ALL", &place), Gots({{"Ann", "s2"}}));
        // 13 for every cut: the place stays on the 0x01 even when all but the closing byte is
        // there.
        EXPECT_EQ(place, static_cast<int64_t>(kB.size())) << "cut after " << cut;
        // Added behind the bytes already there, so the place kept from the first read still points
        // at the record's 0x01.
        Append(rec.substr(cut));
        EXPECT_EQ(ReceiveAll("Bob,ALL", &place), Gots({{"SERVER", "k050001000"}}))
            << "cut after " << cut;
    }
}

TEST_P(RecordCases, RecordsAcrossReadBlocks) {
    // Enough records that the reader's blocks end inside many of them.
    std::string bytes;
    std::vector<Got> mine;
    for (int k = 0; bytes.size() < 300000; ++k) {
        // The dots make the lengths differ, so block ends fall at varying points within the
        // records. Bodies stay under 100 bytes, so none is cut and they can be compared as built.
        const std::string body =
            "s" + std::to_string(k) + std::string(static_cast<size_t>(k % 90), '.');
        const bool for_me = k % 3 == 0;
        bytes += Record("P" + std::to_string(k % 7), for_me ? "Bob" : "Al", body);
        if (for_me) mine.push_back({"P" + std::to_string(k % 7), body});
        // The stray 0x01 usually stands right before the next record's own 0x01. The last check
        // relies on the final k not being a multiple of 11: the file would then end in a lone 0x01
        // and the place would stop one byte short.
        if (k % 11 == 0) bytes += "junk\x01";
    }
    Write(bytes);
    int64_t place = 0;
    EXPECT_EQ(ReceiveAll("Bob", &place), mine);
    EXPECT_EQ(place, static_cast<int64_t>(bytes.size()));
}

TEST_F(SendReceive, FileDeletedOrEmptiedAndWrittenAnew) {
    for (bool deleted : {true, false}) {
        WriteSwapFile("");
        for (int k = 0; k < 20; ++k) Send("SERVER", "Al", "h0000000000000000000");
        int64_t place = GetEnd();
        // Makes sure the place lies well beyond the 37 bytes written below, 18 and 19. A reader
        // that held on to it would find nothing there.
        ASSERT_GT(place, 300);

        if (deleted) {
            ASSERT_EQ(unlink(kSwapFileName), 0);
        } else {
            // Truncating keeps the same file under the name, while the other round brings a new
            // one. The reader has to start again from 0 in both.
            ASSERT_EQ(truncate(kSwapFileName, 0), 0);
        }
        Send("SERVER", "Bob", "q050");
        Send("SERVER", "ALL", "g1234");
        EXPECT_EQ(ReceiveAll("Bob,ALL", &place),
                  (std::vector<Got>{{"SERVER", "q050"}, {"SERVER", "g1234"}}))
            << (deleted ? "deleted" : "emptied");
        // The place has come down to the new file's length, so later records will be found from
        // it.
        EXPECT_EQ(place, GetEnd());
    }
}

TEST_F(SendReceive, PositionsPastTwoGiB) {
    // A sparse file: its 5 GiB of zeros take no room.
    const int64_t big = int64_t{5} << 30;
    {
        const int fd = open(kSwapFileName, O_WRONLY | O_CREAT, 0666);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(ftruncate(fd, big), 0);
        close(fd);
    }
    // Starting from the end keeps the reader from going through 5 GiB of zeros.
    int64_t place = GetEnd();
    EXPECT_EQ(place, big);
    Send("SERVER", "Bob", "h1");
    // Send writes the same 16 bytes as kA, so its size gives the growth.
    EXPECT_EQ(GetEnd(), big + static_cast<int64_t>(kA.size()));
    EXPECT_EQ(ReceiveAll("Bob", &place), Gots({{"SERVER", "h1"}}));
    EXPECT_EQ(place, big + static_cast<int64_t>(kA.size()));
}

}  // namespace
