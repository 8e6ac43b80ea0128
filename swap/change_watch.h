// SPDX-License-Identifier: GPL-2.0-or-later
// Whether a poll of the swap file could find anything new. Where the game directory is on a
// local file system every change to it shows in an inotify watch on the directory, so a poll
// that would find nothing new need not be woken for: nothing in the directory changed since
// the last poll read to the file's end. On a network file system (other machines' writes show
// in no watch) there is none, and every poll is one to run.
#pragma once

#include <cstdint>

// Starts watching the current directory; false where there can be no watch (a network file
// system, no inotify). Watching already: true.
bool Swp_watch();
// Stops it (a program, or a test, that leaves the directory).
void Swp_unwatch();
// True only while watching, when nothing in the directory changed since the last Receive or
// Swp_receiveany that read to the file's end found nothing (no notice, no overflow of the
// notices, the file's length, times and identity as that read left them) and no record of this
// program's waits to be written: a poll now would find nothing new.
bool Swp_unchanged();
// A descriptor that turns readable once a change comes, while Swp_unchanged holds; -1 when it
// does not (a poll is due anyway: nothing to wait for). It is only waited on, never read.
int Swp_watchfd();

namespace swap_detail {
// Receive's and Swp_receiveany's mark: a read ended, with a record or none, at *filelastplace.
void read_ended(bool got, int64_t place);
}  // namespace swap_detail
