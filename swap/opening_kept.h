// SPDX-License-Identifier: GPL-2.0-or-later
// A descriptor of the swap file kept from one call to the next. On a network file system every
// opening costs round trips (an open, a look, a close that waits for the server), more than the
// read or write it is for; a kept descriptor leaves the read or the write alone. The rules of
// opening (swap/opening.h) hold at every opening, and the name is looked at again to see that it
// still leads to this file, one regular file of one name: at every call on a local disk, where
// the look is free, and about once a second on a network file system, where it is a round trip.
#pragma once

#include <chrono>

#include <sys/stat.h>

namespace swap_detail {

// For the tests: every file taken as one on sshfs is (a look at the name once a second, the
// length from the read), so that the rules can be tried on a local disk. Set before the first
// call on the swap file: the swap file's helper takes it when it starts.
void take_files_as_on_sshfs(bool on);
// In the swap file's helper, which looks at the name and opens the file anew between polls (see
// look_ahead): a call that finds them due does them itself only this much later, so that they
// stay out of the polls while the helper has its moments between them.
void leave_looks_between_polls(std::chrono::steady_clock::duration grace);

class KeptFile {
public:
    KeptFile() = default;
    KeptFile(const KeptFile&) = delete;
    KeptFile& operator=(const KeptFile&) = delete;

    int fd() const { return fd_; }
    // A file system where a look at the file costs a round trip to a server.
    bool on_network() const { return on_network_; }
    // Network file systems of the kernel's own (NFS, SMB, Ceph, 9P, AFS) promise what others
    // wrote only at an opening (close-to-open): a descriptor kept for reading there could read
    // old bytes for seconds. FUSE (sshfs with direct_io, GlusterFS) asks the server every time.
    bool fresh_only_at_opening() const { return fresh_only_at_opening_; }
    // GlusterFS takes a write in before the volume has it (write-behind) and loses it if the
    // volume has no quorum then: only a close tells. A descriptor written through there is
    // closed soon after, as every call's was.
    bool writes_behind() const { return writes_behind_; }
    // GlusterFS mounted as the game needs it (attribute-timeout=0) tells a file's true length:
    // there a look at the descriptor (one request) says whether anything is new, and the name's
    // inode tells a replaced file, so the descriptor is opened anew only now and then. sshfs
    // caches the length and keeps a name's inode when the file is replaced.
    bool length_is_true() const { return writes_behind_; }
    const struct stat& opened() const { return opened_; }
    // Takes a descriptor just opened through swap/opening.h, st its status; asks the file
    // system's kind once.
    void take(int fd, const struct stat& st);
    void let_go();
    // Whether the descriptor may serve this call: opened less than `longest` ago, and the name
    // still leads to the same regular file with no other name and the same owner and rights
    // (looked at as said above). On a
    // local disk st is the file's status now; on a network file system it is the status at the
    // opening, whose length may be old: read on to the end to see more.
    bool still_good(std::chrono::steady_clock::duration longest, struct stat& st);
    // The same where the file system's own look at the descriptor is true (GlusterFS: one
    // request, which also tells a file deleted or renamed over, as no name or a stale handle):
    // that look, not the name's. st is the file's status now.
    bool still_good_by_its_look(std::chrono::steady_clock::duration longest, struct stat& st);
    // Between calls on a network file system, so that the next call does not wait a round trip
    // for them: the look at the name, done now when it would be due within `ahead` (the
    // descriptor goes when the name no longer leads to the file), and the opening anew, done now
    // when the descriptor would be `longest` old by then. The new descriptor is kept only for
    // the same kind of file as before (one regular file of one name, its owner and rights);
    // anything else lets both go, for the next call's opening to judge with its own words.
    void look_ahead(std::chrono::steady_clock::duration ahead);
    void open_anew_ahead(std::chrono::steady_clock::duration longest,
                         std::chrono::steady_clock::duration ahead);

private:
    bool name_still_leads_here(struct stat& named);

    int fd_ = -1;
    bool on_network_ = false;
    bool fresh_only_at_opening_ = false;
    bool writes_behind_ = false;
    struct stat opened_ {};
    std::chrono::steady_clock::time_point since_{}, looked_{};
};

}  // namespace swap_detail
