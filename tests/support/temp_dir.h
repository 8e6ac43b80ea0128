// SPDX-License-Identifier: GPL-2.0-or-later
// A fresh directory of its own for a test, the current directory while the object lives: the
// swap file is always ./kalvor.swp. At the end the former current directory comes back and the
// directory goes, with everything in it. Header-only, for the fuzz targets too.
#pragma once

#include <stdlib.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
public:
    explicit TempDir(const std::string& prefix = "kalvor-test")
        : home_(std::filesystem::current_path()) {
        std::string templ =
            (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
        if (mkdtemp(templ.data()) == nullptr) std::abort();
        dir_ = templ;
        std::filesystem::current_path(dir_);
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::current_path(home_, ec);
        std::filesystem::remove_all(dir_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return dir_; }

private:
    std::filesystem::path home_;
    std::filesystem::path dir_;
};

}  // namespace testsupport
