// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for the swap-file tests: every test runs in a fresh directory of its own, since the
// swap file is always ./kalvor.swp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

#include <sys/types.h>
#include <unistd.h>

#include "tests/support/game_dir.h"

// A record as Send lays it down.
std::string Record(const std::string& from, const std::string& to, const std::string& body);

std::string ReadSwapFile();
void WriteSwapFile(const std::string& bytes);   // replaces the file
void AppendSwapFile(const std::string& bytes);  // raw append, no framing

// What a child process did: its exit code (-1 when it did not exit normally), its stdout and its
// stderr.
struct ChildOutcome {
    int exit_code = -1;
    std::string out;
    std::string err;
};
// A child process that runs `body` with its standard output and error going to the parent
// through pipes; a body that comes back ends it with 99.
struct Child {
    pid_t pid = -1;
    int out = -1;
    int err = -1;
};
Child StartChild(const std::function<void()>& body);
// Takes in what the child writes until it ends, and how it ended.
ChildOutcome Finish(Child child);
// A body that gets stuck (a blocking open, a read without end) is ended after 10 seconds.
inline ChildOutcome RunInChild(const std::function<void()>& body) {
    return Finish(StartChild([&body] {
        alarm(10);
        body();
    }));
}

using SwapDirTest = testsupport::InTempDir;

// A process that takes the append lock on the file and keeps it until it is killed.
pid_t HoldLockForEver();

inline constexpr const char* kWrongMessage = "Swap File Wrong.\a\n";

// The sentence a program's swap-file failure leaves on stderr: "<program>: cannot <doing>
// <the test directory>/kalvor.swp: <why>\n".
std::string FailureSentence(const std::string& doing, const std::string& why);
// The sentence for what was found in the file's place: "<program>: <the test directory>/
// kalvor.swp <found>\n".
std::string FoundSentence(const std::string& found);

// Makes the current directory one that has been removed: every opening of the swap file, and
// every try to create it, fails with ENOENT there, as on a network mount for a moment after a
// delete through another one. ComeBack returns to the test's directory.
class VanishedDirectory {
public:
    VanishedDirectory();
    void ComeBack();

private:
    std::string home_;
};
