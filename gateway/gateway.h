// SPDX-License-Identifier: GPL-2.0-or-later
// kalvor-web: the page and its files over HTTP, and a WebSocket at /swap through which each
// browser's game reads and writes the swap file, one binary message one whole record. It reads
// and writes the file through the swap layer's helper, as every program does, without waiting
// on it; what passes either way is decided by rules.h. A text message tells a browser what is
// wrong with the file (it goes on, and its records wait).
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>

namespace gateway {

struct PageFile {
    std::string content;
    std::string type;     // its Content-Type
    std::string gzipped;  // the build's gzip of it, or ""
    std::string etag;
};

// The page's files, read once at the start: a name asked for is looked up here, never on disk.
// Empty, with the sentence why in `error`, when a file the page needs is missing.
std::map<std::string, PageFile> read_page(const std::string& dir, std::string& error);

struct Settings {
    boost::asio::ip::tcp::endpoint listen;
    std::map<std::string, PageFile> page;  // by path: "/kalvor.js"
    std::string swap_path;                // the file the gateway follows (Send writes ./kalvor.swp)
    size_t most_players = 256;            // sockets at once: a table of 200 and some to spare
    size_t per_address = 1;               // players behind one address (a room behind a NAT: more)
    std::vector<std::string> host_names;  // names the room reaches the gateway by, besides
                                          // its addresses, localhost and the host name
    int poll_ms = 2000;                   // the look at the file without a notice from inotify
    std::string board;                    // kalvor-report --board's page, served at /board; or none
    std::string token_store;              // where resume tokens outlive a restart ("": they do not)
};

class Gateway {
public:
    Gateway(boost::asio::io_context& io, Settings settings);
    ~Gateway();
    Gateway(const Gateway&) = delete;
    Gateway& operator=(const Gateway&) = delete;

    // Listens; false with the reason in `error` when the address cannot be had.
    bool start(std::string& error);
    uint16_t port() const;
    // Stops the looks at the file and every socket.
    void stop();

    struct Impl;

private:
    std::shared_ptr<Impl> impl_;
};

// Whether the directory's file system shows other machines' writes to inotify: only a local one.
bool local_file_system(const std::string& dir);

}  // namespace gateway
