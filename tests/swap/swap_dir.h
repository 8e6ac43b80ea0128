// Helpers for the swap-file tests: every test runs in a fresh directory of its own, since the
// swap file is always ./kalvor.swp.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>

// A record as Send lays it down.
std::string Record(const std::string& from, const std::string& to, const std::string& body);

std::string ReadSwapFile();
void WriteSwapFile(const std::string& bytes);   // replaces the file
void AppendSwapFile(const std::string& bytes);  // raw append, no framing

// What a child process did: its exit code (-1 when it did not exit normally) and its stdout.
struct ChildOutcome {
    int exit_code = -1;
    std::string out;
};
ChildOutcome RunInChild(const std::function<void()>& body);

class SwapDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::filesystem::path old_dir_;
    std::filesystem::path dir_;
};

inline constexpr const char* kWrongMessage = "Swap File Wrong.\a\n";
