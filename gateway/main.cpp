// SPDX-License-Identifier: GPL-2.0-or-later
// kalvor-web: the gateway through which browsers play. Started by the host on the machine that
// holds the room's directory; it serves the page and lets each browser's game read and write the
// swap file, within the rules a player's program keeps.
#include <utility>

#include <boost/asio/io_context.hpp>
#include <boost/asio/signal_set.hpp>

#include <algorithm>
#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "gateway/board_files.h"
#include "gateway/gateway.h"
#include "gateway/host_check.h"
#include "gateway/resume_tokens.h"
#include "platform/command_line.h"
#include "swap/swap.h"

namespace {

// Starts the gateway from a command line: takes out its own options, leaves the rest to the
// platform's reader, checks the values, fills a Settings and runs one event loop until a signal.
// The order matters: relative page and board paths are made absolute before the process enters the
// game directory, and the swap path is built from the working directory after it. Wrong usage ends
// with 2; a game directory, page or port that cannot be had ends with 1.
const platform::ProgramDescription kProgram{
    "kalvor-web",
    "Usage: kalvor-web [--dir DIR] [--listen ADDR:PORT] [--page DIR] [--board FILE]\n"
    "                  [--per-address N] [--host NAME[,NAME...]]\n"
    "The Kalvor gateway for players in a web browser: it serves the game's page and carries each\n"
    "browser's records to and from the swap file in the game directory, as the player's program\n"
    "would write and read them. Start it beside the server; players open the address it prints.\n"
    "\n"
    "  --dir DIR            the game directory (default: $KALVOR_DIR, else the current directory)\n"
    "  --listen ADDR:PORT   where to listen (default: every address, port 8024); [ADDR] for IPv6\n"
    "  --page DIR           the page's files (default: the installed ones, ../share/kalvor/web\n"
    "                       beside the program)\n"
    "  --board FILE         serve the board that kalvor-report --follow --board FILE writes\n"
    "                       at /board (FILE in a folder that only this user can write)\n"
    "  --per-address N      players behind one address (default 1: a few sockets and page\n"
    "                       connections each); more for a room that reaches the gateway\n"
    "                       through one address, as behind a NAT\n"
    "  --host NAME,...      names the room opens the gateway by, besides its addresses,\n"
    "                       localhost and this machine's host name; a page asked for by\n"
    "                       any other name is refused\n"
    "  --help               this text\n"
    "  --version            the version\n"
    "\n"
    "It ends at SIGINT or SIGTERM (Ctrl+C).\n",
    false};

// Takes "--NAME VALUE" or "--NAME=VALUE" out of args.
bool take_option(std::vector<std::string>& args, const std::string& name, std::string& value,
                 std::string& error) {
    // True with `value` untouched means the option is absent; false comes only with `error` set.
    // One call takes only the first occurrence, so a repeated option stays in args for
    // read_command_line.
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--") return true;
        if (args[i] == name) {
            if (i + 1 == args.size()) {
                error = "kalvor-web: " + name + " needs a value";
                return false;
            }
            // The next word is the value whatever it looks like: "--page --help" takes --help as
            // the directory.
            value = args[i + 1];
            const auto at = args.begin() + static_cast<long>(i);
            args.erase(at, at + 2);
            return true;
        }
        // rfind from position 0 can match only at the start. "--listen=" gives an empty value,
        // which main treats as the option not being given.
        if (args[i].rfind(name + "=", 0) == 0) {
            value = args[i].substr(name.size() + 1);
            args.erase(args.begin() + static_cast<long>(i));
            return true;
        }
    }
    return true;
}

// Splits at the last colon, so "[::1]:8024" gives host "[::1]" and port "8024", and the colons
// inside an IPv6 address stay with it. `out` is written only on success; port 0 is accepted.
bool parse_listen(const std::string& text, boost::asio::ip::tcp::endpoint& out) {
    const size_t colon = text.rfind(':');
    if (colon == std::string::npos) return false;
    std::string host = text.substr(0, colon);
    const std::string port = text.substr(colon + 1);
    // Length and digits are tested before stoi, which throws on empty or overlong text. Five
    // digits reach at most 99999, which fits an int, and the last test then turns down 65536 and
    // above.
    if (port.empty() || port.size() > 5 ||
        port.find_first_not_of("0123456789") != std::string::npos || std::stoi(port) > 65535) {
        return false;
    }
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
        host = host.substr(1, host.size() - 2);
    }
    // ":8024" and "*:8024" both mean every address; the listener turns v6_only off, so :: takes
    // IPv4 as well.
    if (host.empty() || host == "*") host = "::";
    boost::system::error_code ec;
    const auto address = boost::asio::ip::make_address(host, ec);
    if (ec) return false;
    out = {address, static_cast<unsigned short>(std::stoi(port))};
    return true;
}

// Goes by the /proc link, so the result depends on neither the working directory nor argv[0]:
// /usr/bin/kalvor-web gives /usr/bin. A failed read gives ".".
std::string program_dir() {
    char path[PATH_MAX];
    // readlink adds no terminating zero, so one byte is kept free for it.
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = 0;
    std::string p(path);
    return p.substr(0, p.rfind('/'));
}

// The addresses players open: this machine's, when it listens on every one.
void print_addresses(const boost::asio::ip::tcp::endpoint& listen, uint16_t port) {
    // `port` comes apart from `listen` because, when port 0 was asked for, the real one is known
    // only after binding.
    std::vector<std::string> hosts;
    if (!listen.address().is_unspecified()) {
        const std::string a = listen.address().to_string();
        hosts.push_back(listen.address().is_v6() ? "[" + a + "]" : a);
    } else {
        for (const auto& a : gateway::interface_addresses()) {
            if (a.is_v4() && !a.is_loopback()) hosts.push_back(a.to_string());
        }
        hosts.push_back("localhost");
    }
    for (const std::string& h : hosts) {
        std::printf("kalvor-web: players open http://%s:%u/\n", h.c_str(), port);
    }
    // stdout to a pipe or file is buffered, and without this the addresses could stay unseen while
    // the loop runs.
    std::fflush(stdout);
}

// Named from where the gateway was started, before it enters the game directory.
std::string absolute_board(const std::string& path) {
    if (path[0] == '/') return path;
    char here[PATH_MAX];
    return getcwd(here, sizeof here) != nullptr ? std::string(here) + "/" + path : path;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string listen_text = "[::]:8024", page_dir, board_page, per_address, host_names, error;
    bool listen_given = false;
    {
        // A separate string keeps the default in listen_text and shows whether the option was
        // given, which later decides about the IPv4 fallback.
        std::string given;
        if (!take_option(args, "--listen", given, error) ||
            !take_option(args, "--page", page_dir, error) ||
            !take_option(args, "--board", board_page, error) ||
            !take_option(args, "--per-address", per_address, error) ||
            !take_option(args, "--host", host_names, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 2;
        }
        if (!given.empty()) {
            listen_text = given;
            listen_given = true;
        }
    }
    const platform::CommandLine line =
        platform::read_command_line(kProgram, args, std::getenv("KALVOR_DIR"));
    if (line.action != platform::CommandLine::Action::run) {
        return platform::answer_without_running(line);
    }
    boost::asio::ip::tcp::endpoint listen;
    if (!parse_listen(listen_text, listen)) {
        std::fprintf(stderr,
                     "kalvor-web: --listen wants ADDR:PORT, as 0.0.0.0:8024 or [::1]:8024, "
                     "not \"%s\"\n",
                     listen_text.c_str());
        return 2;
    }
    size_t players_per_address = 1;
    if (!per_address.empty()) {
        // At most four digits, tested before stoi, so 9999 is the highest number; "0" and "0000"
        // fail the last test.
        if (per_address.size() > 4 ||
            per_address.find_first_not_of("0123456789") != std::string::npos ||
            std::stoi(per_address) < 1) {
            std::fprintf(stderr, "kalvor-web: --per-address wants a number of players 1..9999\n");
            return 2;
        }
        players_per_address = static_cast<size_t>(std::stoi(per_address));
    }
    if (page_dir.empty()) page_dir = program_dir() + "/../share/kalvor/web";
    // Named from where the gateway was started, before it enters the game directory.
    if (page_dir[0] != '/') {
        char here[PATH_MAX];
        if (getcwd(here, sizeof here) != nullptr) page_dir = std::string(here) + "/" + page_dir;
    }
    if (!board_page.empty()) {
        board_page = absolute_board(board_page);
        const std::string refusal = gateway::board_folder_refusal(board_page);
        if (!refusal.empty()) {
            std::fprintf(stderr, "kalvor-web: %s\n", refusal.c_str());
            return 2;
        }
    }
    if (!platform::enter_game_directory(kProgram.name, line.directory, error)) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    gateway::Settings settings;
    settings.page = gateway::read_page(page_dir, error);
    if (settings.page.empty()) {
        std::fprintf(stderr,
                     "kalvor-web: %s (the page is built where emscripten is installed: "
                     "./play.sh --web)\n",
                     error.c_str());
        return 1;
    }
    char cwd[PATH_MAX];
    if (getcwd(cwd, sizeof cwd) == nullptr) {
        std::fprintf(stderr, "kalvor-web: cannot tell the game directory's name\n");
        return 1;
    }
    // In the root directory cwd is "/" alone and gets no second slash; "/srv/room" gets one.
    settings.swap_path = std::string(cwd) + (cwd[1] != 0 ? "/" : "") + kSwapFileName;
    // Other machines' writes to a network share show in no inotify here: look often there.
    settings.poll_ms = gateway::local_file_system(cwd) ? 10000 : 100;
    settings.listen = listen;
    settings.board = board_page;
    settings.per_address = players_per_address;
    // Splits at commas and skips empty names: "a,,b" pushes "a", finds the next comma at its own
    // start and pushes nothing, then pushes "b" with the end of the text standing in for a comma.
    // `at` then becomes 5, past the size of 4, and the loop ends. An empty list makes one pass and
    // pushes nothing.
    for (size_t at = 0; at <= host_names.size();) {
        const size_t comma = std::min(host_names.find(',', at), host_names.size());
        if (comma > at) settings.host_names.push_back(host_names.substr(at, comma - at));
        at = comma + 1;
    }
    // Tokens kept outside the shared directory, for a restart on the same port.
    if (listen.port() != 0) settings.token_store = gateway::token_store_path(listen.port());

    // A write to a pipe or socket whose reader has gone then fails with an error instead of ending
    // the process.
    std::signal(SIGPIPE, SIG_IGN);
    // The hint of 1 tells asio that a single thread runs the loop, as main does here, so handlers
    // never overlap.
    boost::asio::io_context io(1);
    gateway::Gateway gw(io, settings);
    if (!gw.start(error)) {
        // Every address: where this machine has no IPv6, IPv4's.
        if (!listen_given) {
            settings.listen = {boost::asio::ip::address_v4::any(), listen.port()};
            listen = settings.listen;
        }
        // Built in either case, but started only when the address was the default: the short
        // circuit makes a failure on an address given with --listen final. The message tells the
        // first attempt's error, not the second's.
        gateway::Gateway v4(io, settings);
        std::string again;
        if (listen_given || !v4.start(again)) {
            std::fprintf(stderr, "kalvor-web: cannot listen on %s: %s\n", listen_text.c_str(),
                         error.c_str());
            return 1;
        }
        print_addresses(listen, v4.port());
        boost::asio::signal_set signals(io, SIGINT, SIGTERM);
        signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
        io.run();
        v4.stop();
        return 0;
    }
    print_addresses(listen, gw.port());
    boost::asio::signal_set signals(io, SIGINT, SIGTERM);
    // stop() makes run() return without waiting for open connections; the gateway is then stopped
    // while io still exists.
    signals.async_wait([&](const boost::system::error_code&, int) { io.stop(); });
    io.run();
    gw.stop();
    return 0;
}
