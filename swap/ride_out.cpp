// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/ride_out.h"

#include <cerrno>

namespace swap_detail {
namespace {

// A delete seen through sshfs settles within about a second; a GlusterFS volume whose bricks
// come back regains its quorum within a few seconds.
std::chrono::milliseconds the_bound{10'000};

}  // namespace

// EBADFD: a GlusterFS client's descriptor not yet open again on a brick that came back;
// ETIMEDOUT: an NFS soft mount's server late; EINTR, EAGAIN: a call broken off, to be made again.
bool passing_error(int err) {
    return err == ENOENT || err == ESTALE || err == EIO || err == ENOTCONN || err == EBADFD ||
           err == ETIMEDOUT || err == EINTR || err == EAGAIN;
}

bool RideOut::bear(int err) {
    if (!passing_error(err)) return false;
    const auto now = std::chrono::steady_clock::now();
    if (!troubled_) {
        troubled_ = true;
        since_ = now;
    }
    return now - since_ < the_bound;
}

std::chrono::milliseconds RideOut::bound() { return the_bound; }
void RideOut::set_bound(std::chrono::milliseconds bound) { the_bound = bound; }

}  // namespace swap_detail
