// SPDX-License-Identifier: GPL-2.0-or-later
#include "gateway/board_files.h"

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace gateway {

namespace {

// 1 MiB. A larger file is refused whole, not cut.
constexpr off_t kLargestBoardFile = 1 << 20;

// Written by this user (or root) alone: not a link, no group or other write.
bool private_to_us(const struct stat& st) {
    return (st.st_uid == geteuid() || st.st_uid == 0) && (st.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// "/a/b" gives "/a", "/a" gives "/", and a bare "b" gives ".".
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

// The file is opened first and judged through its descriptor, so the file checked is the one read,
// even if the path is replaced meanwhile. O_NOFOLLOW refuses a link as the last part of the path,
// and O_NONBLOCK keeps a FIFO from holding up the open before S_ISREG turns it away.
bool read_private(const std::string& path, std::string& out) {
    const int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    struct stat st;
    bool ok = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && private_to_us(st) &&
              st.st_size <= kLargestBoardFile;
    if (ok) {
        out.resize(static_cast<size_t>(st.st_size));
        size_t got = 0;
        while (got < out.size()) {
            const ssize_t n = read(fd, out.data() + got, out.size() - got);
            if (n <= 0) break;
            got += static_cast<size_t>(n);
        }
        out.resize(got);
    }
    close(fd);
    return ok;
}

}  // namespace

std::string board_folder_refusal(const std::string& page_path) {
    // The folder and every one above it: a folder others may write lets them rename ours.
    for (std::string dir = folder_of(page_path);; dir = folder_of(dir)) {
        struct stat st;
        if (stat(dir.c_str(), &st) != 0) {
            return "cannot look at the board's folder " + dir + ": " + std::strerror(errno);
        }
        // In a sticky folder such as /tmp, others may add files but not rename or remove ours.
        const bool sticky = (st.st_mode & S_ISVTX) != 0;
        if (!(st.st_uid == geteuid() || st.st_uid == 0) ||
            ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0 && !sticky)) {
            return "the board's folder " + dir +
                   " may be written by others, who could put a script of theirs on the "
                   "projector: give a folder of your own that only you can write";
        }
        // folder_of() returns these two unchanged, so the climb would never end without this stop.
        if (dir == "/" || dir == ".") return "";
    }
}

// For a page "/x/b.html" the two paths are "/board" and "/b.html.js", the latter read from
// "/x/b.html.js". The request is only compared with them, so none of its text reaches the file
// system. True means the path is the board's, even when the file is refused.
bool board_file(const std::string& page_path, std::string_view url_path, BoardFile& out,
                bool& found) {
    if (page_path.empty()) return false;
    const std::string name = page_path.substr(page_path.rfind('/') + 1);
    std::string path;
    if (url_path == "/board") {
        path = page_path;
        out.type = "text/html; charset=utf-8";
    } else if (url_path == "/" + name + ".js") {
        path = page_path + ".js";
        out.type = "text/javascript; charset=utf-8";
    } else {
        return false;
    }
    found = board_folder_refusal(page_path).empty() && read_private(path, out.content);
    return true;
}

}  // namespace gateway
