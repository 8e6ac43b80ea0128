// SPDX-License-Identifier: GPL-2.0-or-later
// Anybody who plays may write the game directory: a link planted there in the swap file's place
// must never take the game's records into a player's own file, nor make one.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <sys/stat.h>
#include <unistd.h>

#include "swap/swap.h"
#include "swap_dir.h"

namespace {

using Links = SwapDirTest;

// Both names are relative, and a symbolic link's target is looked up from the directory that holds
// the link, so link and target must stay side by side.
constexpr const char* kOwnFile = "own-file";  // a player's file, outside the game's reach
constexpr const char* kNotMade = "not-made";  // where a dangling link points

std::string Contents(const char* path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The plant functions are plain pointers, so their lambdas can capture nothing. A failed ASSERT
// inside one leaves only that lambda; the test itself runs on.
struct PlantedLink {
    const char* what;
    void (*plant)();
    const char* when_writing;  // what the sentence says was found
    const char* when_reading;
};

const PlantedLink kLinks[] = {
    {"a symbolic link to a player's file", [] { ASSERT_EQ(symlink(kOwnFile, kSwapFileName), 0); },
     "is a symbolic link; the game will not write through it",
     "is a symbolic link; the game will not read through it"},
    {"a dangling symbolic link", [] { ASSERT_EQ(symlink(kNotMade, kSwapFileName), 0); },
     "is a symbolic link; the game will not write through it",
     "is a symbolic link; the game will not read through it"},
    {"a hard link to a player's file", [] { ASSERT_EQ(link(kOwnFile, kSwapFileName), 0); },
     "has 2 hard links; the game will not write to a file that has other names",
     "has 2 hard links; the game will not read a file that has other names"},
    {"a symbolic link renamed over the file while a game runs",
     [] {
         Send("SERVER", "ALL", "g...");
         // symlink() fails on a name that exists, so the link is made under another name; rename()
         // then puts the link itself in the file's place.
         ASSERT_EQ(symlink(kOwnFile, "planted"), 0);
         ASSERT_EQ(std::rename("planted", kSwapFileName), 0);
     },
     "is a symbolic link; the game will not write through it",
     "is a symbolic link; the game will not read through it"},
};

TEST_F(Links, PlantedLinkIsRefusedAndTheTargetLeftAlone) {
    for (const PlantedLink& planted : kLinks) {
        // remove() takes away a link and not its target, and accepts a missing path. Without it
        // the next symlink() or link() would fail with EEXIST.
        for (const char* path : {kSwapFileName, kOwnFile, kNotMade}) std::filesystem::remove(path);
        std::ofstream(kOwnFile) << "alias ls='ls --color'\n";
        // Set by hand so that the umask has no say and the check of the rights below has a known
        // start.
        ASSERT_EQ(chmod(kOwnFile, 0600), 0);
        planted.plant();

        // A refusal ends the process with code 0, hence the child. The newlines are no framing
        // bytes: written through the link, the middle line would stand as a command of its own.
        const ChildOutcome sent = RunInChild([] { Send("SERVER", "ALL", "g\nrm -rf ~\n"); });
        EXPECT_EQ(sent.exit_code, 0) << planted.what;
        EXPECT_EQ(sent.out, kWrongMessage) << planted.what;
        EXPECT_EQ(sent.err, FoundSentence(planted.when_writing)) << planted.what;

        const ChildOutcome received = RunInChild([] {
            char from[11], message[101];
            int64_t place = 0;
            Receive(from, "Bob,ALL", message, &place);
        });
        EXPECT_EQ(received.out, kWrongMessage) << planted.what;
        EXPECT_EQ(received.err, FoundSentence(planted.when_reading)) << planted.what;

        // Measuring creates nothing and reads nothing behind the link.
        EXPECT_EQ(GetEnd(), 0) << planted.what;

        // For the hard link this is the swap file's own inode, so even one appended byte would
        // show here.
        EXPECT_EQ(Contents(kOwnFile), "alias ls='ls --color'\n") << planted.what;
        struct stat st;
        ASSERT_EQ(stat(kOwnFile, &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 0600u) << planted.what;
        EXPECT_FALSE(std::filesystem::exists(kNotMade)) << planted.what;
    }
}

}  // namespace
