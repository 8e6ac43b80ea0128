// SPDX-License-Identifier: GPL-2.0-or-later
// Helpers for tests that play through the swap file: a fresh directory for every test, since
// the swap file is always ./kalvor.swp, and the records found in it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace testsupport {

// Every test runs in a directory of its own, removed afterwards.
class InTempDir : public ::testing::Test {
protected:
    void SetUp() override { dir_.emplace(); }
    void TearDown() override { dir_.reset(); }

private:
    std::optional<TempDir> dir_;
};

// A test of the game's programs: besides, a fatal swap-file error aborts the test instead of
// ending it quietly with exit code 0.
class InGameDir : public InTempDir {
protected:
    void SetUp() override;
};

struct SwapRecord {
    std::string from, to, body;
};

// Complete records in the swap file from byte `offset` on, framing taken as it stands (a test
// sees what was written); offset moves past them and stays on a record still being written.
std::vector<SwapRecord> read_records(int64_t& offset);

}  // namespace testsupport
