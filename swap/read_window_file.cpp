// SPDX-License-Identifier: GPL-2.0-or-later
// Reading the file into the window through the descriptor kept for reading. On a local disk the
// name is looked at every call and the file's length is what the look says, so every rule is met
// as if the file were opened each time. On sshfs and GlusterFS a look costs a round trip and the
// length a look gives may be old (sshfs caches it): there one read at the reader's place is the
// whole poll, the read itself tells where the file ends, and a file that no longer reaches the
// place, or any error, is opened anew and judged as an opening judges it.
#include <algorithm>
#include <chrono>

#include <sys/stat.h>

#include "swap/appending.h"
#include "swap/file_memory.h"
#include "swap/opening.h"
#include "swap/opening_kept.h"
#include "swap/read_window.h"

namespace swap_detail {
namespace {

KeptFile reading;

// Opened anew this often even where nothing seems to change: a file replaced on a share whose
// names are cached (sshfs keeps a name's file for up to 20 s, gives the new file the old one's
// inode and answers a look at the name from its cache) is read from at the latest then. An
// opening there is three requests (the open, sshfs's own look, the old descriptor's close), as
// many as three idle polls: while the file lies quiet (nothing new read, nothing sent by this
// program for a while) it is opened anew less often, and the first record sent or read brings
// the next opening forward.
constexpr std::chrono::seconds kReopenEvery{3};
constexpr std::chrono::seconds kReopenWhenQuiet{15};
constexpr std::chrono::seconds kQuietAfter{15};
std::chrono::steady_clock::time_point last_news{};

std::chrono::steady_clock::duration reopen_every() {
    const auto last = std::max(last_news, last_record_sent());
    return std::chrono::steady_clock::now() - last < kQuietAfter ? kReopenEvery : kReopenWhenQuiet;
}
// Where the name tells a replaced file (a local disk, GlusterFS), now and then all the same.
constexpr std::chrono::seconds kReopenWhereTheNameTells{60};

enum class Kept { kGot, kNothing, kOpenAnew };

bool reopen(RideOut& trouble, struct stat& st) {
    reading.let_go();
    const int fd = open_for_reading(trouble, st);
    if (fd < 0) return false;  // a passing error: nothing yet, try again at the next poll
    reading.take(fd, st);
    keep_descriptor_only_for(st);
    return true;
}

// The kept descriptor's own reading, where the length it knows may be old.
Kept read_on_kept(ReadWindow& window, const void* reader, const RecipientList* list,
                  int64_t* filelastplace, SwapRecord& rec, const struct stat& opened) {
    const int64_t place = *filelastplace;
    const int64_t more = window.fill_on(reader, reading.fd(), place);
    if (more < 0) return Kept::kOpenAnew;
    struct stat now = opened;
    now.st_size = static_cast<off_t>(place + more);  // as far as the file is known to reach
    note_file(reading.fd(), now, false);
    int64_t at = place;
    const bool got = window.take(list, &at, rec);
    *filelastplace = at;
    if (more > 0) last_news = std::chrono::steady_clock::now();
    return got ? Kept::kGot : Kept::kNothing;
}

}  // namespace

bool read_file_into(ReadWindow& window, RideOut& trouble, const void* reader,
                    const RecipientList* list, int64_t* filelastplace, SwapRecord& rec) {
    struct stat st;
    // Whether the length a look gives is the true one (a local disk, GlusterFS), or only the read
    // can tell (sshfs, whose length may be old even right after an opening).
    const bool looks = !reading.on_network() || reading.length_is_true();
    bool kept = reading.on_network() && looks
                    ? reading.still_good_by_its_look(kReopenWhereTheNameTells, st)
                    : reading.still_good(looks ? kReopenWhereTheNameTells : reopen_every(), st) &&
                          !reading.fresh_only_at_opening();
    // A place not yet known (-1) or at a hole wants the file's length: an opening tells it.
    const bool read_on = !looks && *filelastplace >= 0 && !window.hole_may_begin_at(*filelastplace);
    if (kept && read_on) {
        const Kept k = read_on_kept(window, reader, list, filelastplace, rec, st);
        if (k != Kept::kOpenAnew) return k == Kept::kGot;
    }
    if (!kept || !looks) {
        if (!reopen(trouble, st)) return false;
        // The new descriptor reads on as the kept one did: only a file that no longer reaches
        // the place is judged by the length the opening gave.
        if (read_on) {
            const Kept k = read_on_kept(window, reader, list, filelastplace, rec, st);
            if (reading.fresh_only_at_opening()) reading.let_go();
            if (k != Kept::kOpenAnew) return k == Kept::kGot;
            if (reading.fd() < 0 && !reopen(trouble, st)) return false;
        }
    }
    keep_descriptor_only_for(st);
    const int fd = reading.fd();
    int64_t place = *filelastplace;
    if (place < 0) {
        // GetEnd could not see the file: its end is taken at the first look.
        place = static_cast<int64_t>(st.st_size);
        note_file(fd, st, true);
    } else if (place > static_cast<int64_t>(st.st_size)) {
        // Cut short, or deleted or emptied to start afresh.
        place = place_beyond_end(fd, st, place);
    } else {
        note_file(fd, st, false);
    }
    // Everything from the place to the end in one read; nothing at all when nothing waits.
    bool got = false;
    if (place < static_cast<int64_t>(st.st_size)) {
        place = window.fill(reader, fd, st, place);
        got = window.take(list, &place, rec);
        last_news = std::chrono::steady_clock::now();
    } else {
        window.forget();
    }
    if (reading.fresh_only_at_opening()) reading.let_go();
    *filelastplace = place;
    return got;
}

void close_kept_reading() { reading.let_go(); }

void look_ahead_kept_reading(std::chrono::steady_clock::duration ahead) {
    // sshfs alone: elsewhere a look is free (a local disk), the descriptor's own look is the poll
    // (GlusterFS), or the file is opened every poll (NFS and the like).
    if (!reading.on_network() || reading.length_is_true() || reading.fresh_only_at_opening()) {
        return;
    }
    reading.open_anew_ahead(reopen_every(), ahead);
    reading.look_ahead(ahead);
}

}  // namespace swap_detail
