// SPDX-License-Identifier: GPL-2.0-or-later
// The swap file as the page has it: the records the gateway sends over the socket, kept in
// memory as the file's bytes in their order, read by the same record parser as the file; a record
// sent goes out over the socket, and the gateway appends it. This stands in for swap.cpp and its
// file layer in the page's build: the game's code calls Send, Receive and GetEnd as ever.
#include <cstdio>
#include <cstring>
#include <vector>

#include "platform/web/page_calls.h"
#include "swap/change_watch.h"
#include "swap/failure.h"
#include "swap/program_end.h"
#include "swap/record.h"
#include "swap/scanner.h"
#include "swap/swap.h"

namespace {

// What the page keeps of records not read yet; records beyond it are lost, as on a full disk. The
// gateway sends a player only the records for its name or for everybody.
constexpr size_t kMostKept = 4 << 20;
// Bytes behind the reader are let go once there are this many.
constexpr size_t kLetGo = 64 << 10;

struct InPageFile {
    std::vector<unsigned char> bytes = std::vector<unsigned char>(SwapScanner::kSlack);
    size_t len = 0;    // bytes of records; kSlack zero bytes follow them
    int64_t base = 0;  // the file's offset of bytes[0]
    int64_t end() const { return base + static_cast<int64_t>(len); }
};

InPageFile file;
unsigned char staging[256];  // where the page puts a record or a key's names
// A record has come since the last Receive that read to the end and found nothing.
bool came_since_empty = true;

[[noreturn]] void fail(const char* why) {
    swap_detail::set_reason(why);
    Swp_wrong();
}

// A socket that has ended is the page's swap-file failure: the gateway's reason, or the page's.
void check_link() {
    if (kalvor_page_linked()) return;
    char said[600];
    kalvor_page_link_reason(said, sizeof said);
    if (said[0] != 0) fail(said);
    char address[200];
    kalvor_page_link_address(address, sizeof address);
    char why[900];
    std::snprintf(why, sizeof why, "lost the game's gateway at %s: the connection closed", address);
    fail(why);
}

void let_go_before(int64_t place) {
    if (place <= file.base) return;
    const size_t dead = static_cast<size_t>(std::min(place, file.end()) - file.base);
    if (dead < kLetGo) return;
    file.bytes.erase(file.bytes.begin(), file.bytes.begin() + static_cast<std::ptrdiff_t>(dead));
    file.len -= dead;
    file.base += static_cast<int64_t>(dead);
}

}  // namespace

extern "C" {

unsigned char* kalvor_page_staging() { return staging; }

// A record from the gateway, in the staging bytes.
void kalvor_page_record(int length) {
    if (length <= 0 || static_cast<size_t>(length) > sizeof staging) return;
    const auto n = static_cast<size_t>(length);
    if (file.len + n > kMostKept) return;
    file.bytes.resize(file.len + n + SwapScanner::kSlack, 0);
    std::memcpy(file.bytes.data() + file.len, staging, n);
    file.len += n;
    came_since_empty = true;
}

}  // extern "C"

int16_t Send(const char* myname, const char* toname, const char* message) {
    const swap_record::SentRecord record(myname, toname, message);
    if (const char* name = record.comma_in()) {
        char why[64];
        std::snprintf(why, sizeof why, "the name \"%s\" holds a comma", name);
        fail(why);
    }
    check_link();
    kalvor_page_send(reinterpret_cast<const uint8_t*>(record.data()),
                     static_cast<int>(record.size()));
    return 1;
}

void Swp_flush(int32_t) {}  // the socket has it already

int16_t Receive(char* fromname, const char* statname, char* message, int64_t* filelastplace) {
    check_link();
    int64_t place = *filelastplace;
    if (place < 0 || place > file.end()) place = file.end();
    if (place < file.base) place = file.base;  // let go: nothing of it is read again
    const RecipientList list(statname);
    SwapScanner scanner(file.bytes.data(), file.len, file.base, place);
    SwapRecord rec;
    const bool got = scanner.next(&list, rec);
    *filelastplace = scanner.place();
    let_go_before(*filelastplace);
    if (!got) {
        came_since_empty = false;
        return 0;
    }
    std::memcpy(fromname, rec.from, rec.fromlen + 1u);
    std::memcpy(message, rec.body, rec.bodylen + 1u);
    return 1;
}

int64_t GetEnd() {
    check_link();
    return file.end();
}

// Every record comes over the socket and wakes the page: a poll with none come since the last
// that found nothing would find nothing, while the socket is open (its end is for the poll).
bool Swp_unchanged() { return !came_since_empty && kalvor_page_linked(); }

namespace swap_detail {

// The page's console shows no bell.
const char kWrongWords[] = "Swap File Wrong.\n";

const char* program_name() { return "kalvor"; }

void end_program(int code, const char* reason) {
    kalvor_page_ended(code, reason);
    // The page is done and says so; an exit here would end the runtime in the middle of a wake-up
    // and leave an uncaught ExitStatus in the console. Asleep for good, no wake-up comes again.
    for (;;) kalvor_page_wait(-1);
}

}  // namespace swap_detail
