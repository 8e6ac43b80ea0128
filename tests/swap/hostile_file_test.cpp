// SPDX-License-Identifier: GPL-2.0-or-later
// What a file system or a hostile user does to the swap file: a file that fails for a moment, one
// cut short or replaced, something that is no regular file, the file size limit, and the rights a
// new file gets.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "swap/opening_kept.h"
#include "swap/ride_out.h"
#include "swap/swap.h"
#include "swap_dir.h"

namespace {

using HostileFile = SwapDirTest;

std::vector<std::string> ReceiveBodies(const char* list, int64_t* place) {
    std::vector<std::string> got;
    char from[11], message[101];
    while (Receive(from, list, message, place) == 1) got.emplace_back(message);
    return got;
}

using Bodies = std::vector<std::string>;

// ---- A file that fails for a moment

TEST_F(HostileFile, PassingErrorIsRiddenOut) {
    // ENOENT at every opening, as on a network mount just after the file was deleted through
    // another one.
    const ChildOutcome outcome = RunInChild([] {
        swap_detail::RideOut::set_bound(std::chrono::seconds(5));
        int64_t place = 0;
        VanishedDirectory gone;
        Send("Ann", "ALL", "sfirst");  // kept back, not fatal
        Send("Ann", "ALL", "ssecond");
        const Bodies meanwhile = ReceiveBodies("ALL", &place);
        gone.ComeBack();
        Send("Ann", "ALL", "sthird");  // the two kept go out first
        const Bodies after = ReceiveBodies("ALL", &place);
        std::printf("%zu|", meanwhile.size());
        for (const std::string& b : after) std::printf("%s|", b.c_str());
        std::fflush(stdout);
        _exit(0);
    });
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "0|sfirst|ssecond|sthird|");
    EXPECT_EQ(outcome.err, "");
}

TEST_F(HostileFile, ReceiveWaitsForATroubleToPassWithoutMovingOn) {
    Send("SERVER", "Bob", "h1");
    const ChildOutcome outcome = RunInChild([] {
        swap_detail::RideOut::set_bound(std::chrono::seconds(5));
        int64_t place = 0;
        VanishedDirectory gone;
        const Bodies meanwhile = ReceiveBodies("Bob", &place);
        const long long place_meanwhile = static_cast<long long>(place);
        gone.ComeBack();
        const Bodies after = ReceiveBodies("Bob", &place);
        std::printf("%zu %lld %zu", meanwhile.size(), place_meanwhile, after.size());
        std::fflush(stdout);
        _exit(0);
    });
    EXPECT_EQ(outcome.out, "0 0 1");
}

TEST_F(HostileFile, PositionOfAFileNotSeenYetIsItsEnd) {
    // What GetEnd gives while a passing error hides a file the program has not seen: the end
    // is taken at the first look, so an old game's records are not read.
    Send("SERVER", "Bob", "qold game");
    int64_t place = -1;
    EXPECT_EQ(ReceiveBodies("Bob", &place), Bodies{});
    EXPECT_EQ(place, GetEnd());
    Send("SERVER", "Bob", "qthis game");
    EXPECT_EQ(ReceiveBodies("Bob", &place), Bodies{"qthis game"});
}

// ---- A file cut short, replaced or emptied

struct Shortening {
    const char* what;
    void (*harm)(size_t cut_at);
    int64_t keep;     // bytes kept by a cut: 20 records, 60 records (more than 4 KiB), or a few
    bool from_start;  // a new file is read from its start, a cut one on from its new end
};

constexpr int64_t kTwenty = -20, kSixty = -60;  // so many records kept; a positive value: bytes

// On a network file system a file put in the name's place is seen once the name is looked at
// again, about a second later: the programs there are given that second.
bool as_on_sshfs = false;
void NameLookedAtAgain() {
    if (as_on_sshfs) std::this_thread::sleep_for(std::chrono::milliseconds(1100));
}

void CutInPlace(size_t at) { ASSERT_EQ(truncate(kSwapFileName, static_cast<off_t>(at)), 0); }

// A copy of the file's earlier, shorter self moved into its place: another inode.
void MoveBackupInPlace(size_t at) {
    const std::string bytes = ReadSwapFile().substr(0, at);
    std::ofstream("backup", std::ios::binary) << bytes;
    ASSERT_EQ(std::rename("backup", kSwapFileName), 0);
    NameLookedAtAgain();
}

void EmptyAndStartAfresh(size_t) {
    ASSERT_EQ(truncate(kSwapFileName, 0), 0);
    Send("SERVER", "Bob", "hafresh");
}

void DeleteAndStartAfresh(size_t) {
    ASSERT_EQ(unlink(kSwapFileName), 0);
    NameLookedAtAgain();
    Send("SERVER", "Bob", "hafresh");
}

// A new file that begins with the very record the old one began with.
void ReplaceByOneAlike(size_t) {
    const std::string first = Record("$$$$$$$", "SERVER", "w");
    std::ofstream("fresh", std::ios::binary) << first;
    ASSERT_EQ(std::rename("fresh", kSwapFileName), 0);
    NameLookedAtAgain();
    Send("SERVER", "Bob", "hafresh");
}

const Shortening kShortenings[] = {
    {"cut in the middle of a record", CutInPlace, kTwenty + 0, false},
    {"cut between two records", CutInPlace, kTwenty, false},
    {"cut to a few bytes", CutInPlace, 60, true},
    {"a backup of more than 4 KiB moved into place", MoveBackupInPlace, kSixty, false},
    {"a backup of less moved into place", MoveBackupInPlace, kTwenty, true},
    {"emptied and written anew", EmptyAndStartAfresh, 0, true},
    {"deleted and written anew", DeleteAndStartAfresh, 0, true},
    {"replaced by a file that begins alike", ReplaceByOneAlike, 0, true},
};

// The table, with the descriptors the program keeps for reading and appending.
void ShortenEveryWay() {
    for (const Shortening& s : kShortenings) {
        // Each case starts from a game of its own, as a program that starts takes the end.
        std::filesystem::remove(kSwapFileName);
        NameLookedAtAgain();
        int64_t ahead = GetEnd(), behind = GetEnd();
        Send("$$$$$$$", "SERVER", "w");
        std::vector<int64_t> ends;
        Bodies bodies;
        for (int k = 0; k < 80; ++k) {
            std::string body = "g" + std::to_string(k) + " " + s.what;
            body.resize(90, '.');
            Send("SERVER", k % 2 ? "Bob" : "ALL", body.c_str());
            bodies.push_back(body);
            ends.push_back(GetEnd());
        }
        // Two readers of one program, as in kalvor-bot: one has read everything, one is 10
        // records behind; the file is cut well behind both.
        ASSERT_EQ(ReceiveBodies("Bob,ALL", &ahead).size(), 80u);
        char from[11], message[101];
        for (int k = 0; k < 70; ++k) ASSERT_EQ(Receive(from, "Bob,ALL", message, &behind), 1);
        int64_t cut_at = s.keep;
        if (s.keep < 0) cut_at = ends[static_cast<size_t>(-s.keep - 1)];
        if (std::string(s.what).find("middle") != std::string::npos) cut_at += 40;
        s.harm(static_cast<size_t>(cut_at));
        Bodies got_ahead = ReceiveBodies("Bob,ALL", &ahead);
        Bodies got_behind = ReceiveBodies("Bob,ALL", &behind);
        Send("SERVER", "Bob", "hnew");
        for (const std::string& b : ReceiveBodies("Bob,ALL", &ahead)) got_ahead.push_back(b);
        for (const std::string& b : ReceiveBodies("Bob,ALL", &behind)) got_behind.push_back(b);
        Bodies want;
        if (s.from_start) {
            // A file taken for a new one is read again from its start, whatever it kept.
            for (size_t k = 0; k < ends.size() && ends[k] <= cut_at; ++k) want.push_back(bodies[k]);
            if (s.keep == 0) want.push_back("hafresh");
        }
        want.push_back("hnew");
        EXPECT_EQ(got_ahead, want) << s.what << ", the reader ahead";
        EXPECT_EQ(got_behind, want) << s.what << ", the reader behind";
    }
}

TEST_F(HostileFile, CutFileReadOnFromItsEndNewFileFromItsStart) { ShortenEveryWay(); }

TEST_F(HostileFile, CutFileReadOnFromItsEndNewFileFromItsStartOnSshfs) {
    // The descriptors kept as on sshfs: the name looked at once a second, the length found by
    // the read at the reader's place. A failure in the child is its output.
    const ChildOutcome outcome = Finish(StartChild([] {
        alarm(60);
        swap_detail::take_files_as_on_sshfs(true);
        as_on_sshfs = true;
        ShortenEveryWay();
        std::fflush(stdout);
        _exit(0);
    }));
    EXPECT_EQ(outcome.exit_code, 0) << outcome.err;
    EXPECT_EQ(outcome.out, "");
}

// ---- Things that are no regular file

struct OddFile {
    const char* what;
    void (*make)();
    const char* why;
};

const OddFile kOddFiles[] = {
    {"a FIFO", [] { ASSERT_EQ(mkfifo(kSwapFileName, 0666), 0); }, "a FIFO, not a regular file"},
    {"a socket",
     [] {
         const int s = socket(AF_UNIX, SOCK_STREAM, 0);
         sockaddr_un addr{};
         addr.sun_family = AF_UNIX;
         std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", kSwapFileName);
         ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
         close(s);
     },
     "a socket, not a regular file"},
};

TEST_F(HostileFile, AnythingButARegularFileIsAFailureWithItsReason) {
    for (const OddFile& odd : kOddFiles) {
        std::filesystem::remove(kSwapFileName);
        odd.make();
        EXPECT_EQ(GetEnd(), 0) << odd.what;
        const ChildOutcome received = RunInChild([] {
            char from[11], message[101];
            int64_t place = 0;
            Receive(from, "SERVER", message, &place);
        });
        EXPECT_EQ(received.exit_code, 0) << odd.what;
        EXPECT_EQ(received.out, kWrongMessage) << odd.what;
        EXPECT_EQ(received.err, FailureSentence("read", odd.why)) << odd.what;
        const ChildOutcome sent = RunInChild([] { Send("SERVER", "ALL", "v"); });
        EXPECT_EQ(sent.exit_code, 0) << odd.what;
        EXPECT_EQ(sent.out, kWrongMessage) << odd.what;
        EXPECT_EQ(sent.err, FailureSentence("append to", odd.why)) << odd.what;
    }
}

// ---- The file size limit

TEST_F(HostileFile, FileSizeLimitLosesTheRecordLikeAFullDisk) {
    WriteSwapFile(std::string(1000, 'x'));
    const ChildOutcome outcome = RunInChild([] {
        const rlimit limit{1050, 1050};
        setrlimit(RLIMIT_FSIZE, &limit);
        for (int k = 0; k < 5; ++k) Send("SERVER", "ALL", "gone past the limit");
    });
    EXPECT_EQ(outcome.exit_code, 99) << "the program goes on";
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(ReadSwapFile().size(), 1050u);
}

// ---- The rights of a new swap file

TEST_F(HostileFile, NewFileIsAsOpenAsItsDirectory) {
    struct Case {
        mode_t dir, umask, file;
    };
    const Case cases[] = {
        {0755, 022, 0644}, {0755, 077, 0644},  {0775, 022, 0664}, {02775, 077, 0664},
        {0777, 022, 0666}, {01777, 077, 0666}, {0700, 000, 0600}, {0750, 002, 0640},
    };
    for (const Case& c : cases) {
        for (bool by_send : {true, false}) {
            std::filesystem::remove(kSwapFileName);
            ASSERT_EQ(chmod(".", c.dir), 0);
            const mode_t old = umask(c.umask);
            if (by_send) {
                Send("SERVER", "ALL", "v");
            } else {
                int64_t place = 0;
                char from[11], message[101];
                Receive(from, "SERVER", message, &place);
            }
            umask(old);
            struct stat st;
            ASSERT_EQ(stat(kSwapFileName, &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.file)
                << std::oct << "directory " << c.dir << ", umask " << c.umask
                << (by_send ? ", made by Send" : ", made by Receive");
        }
    }
    chmod(".", 0700);
}

}  // namespace
