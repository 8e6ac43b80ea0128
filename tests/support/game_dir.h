// Helpers for tests that play through the swap file: a fresh directory for every test, since
// the swap file is always ./kalvor.swp, and the records found in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Every test runs in a directory of its own, removed afterwards. A fatal swap-file error aborts
// the test instead of ending it quietly with exit code 0.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

private:
    std::filesystem::path home_;
    std::filesystem::path dir_;
};

struct SwapRecord {
    std::string from, to, body;
};

// Complete records in the swap file from byte `offset` on, framing taken as it stands (a test
// sees what was written); offset moves past them and stays on a record still being written.
std::vector<SwapRecord> read_records(int64_t& offset);

}  // namespace testsupport
