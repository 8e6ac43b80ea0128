// SPDX-License-Identifier: GPL-2.0-or-later
// Network file systems fail for a moment while the file is being replaced (sshfs just after a
// delete through another mount, ESTALE on NFS) or while a replicated volume has lost its quorum
// (ENOTCONN on GlusterFS). Such a failure is borne for a while: the call gives "nothing yet" at
// once, the program tries again at its next poll, and only a trouble that outlasts the bound
// counts as a swap-file failure. No call waits for it, so the program stays responsive.
#pragma once

#include <chrono>

namespace swap_detail {

// ENOENT, ESTALE, EIO, ENOTCONN, EBADFD, ETIMEDOUT, EINTR and EAGAIN: what a file being
// replaced, a volume out of quorum or a server a moment late gives. The one list for every
// program and the gateway.
bool passing_error(int err);

class RideOut {
public:
    // True while err is a passing error and the trouble, counted from its first failure, has
    // lasted less than the bound. False for any other error, and once the bound is over.
    bool bear(int err);
    // The call went through: the trouble is over.
    void clear() { troubled_ = false; }

    static std::chrono::milliseconds bound();
    static void set_bound(std::chrono::milliseconds bound);  // for tests

private:
    bool troubled_ = false;
    std::chrono::steady_clock::time_point since_;
};

}  // namespace swap_detail
