// SPDX-License-Identifier: GPL-2.0-or-later
// What the program last saw of the swap file, to tell a file that was cut short (a truncate, a
// restored backup: its first bytes, up to 4 KiB, are those seen) from one replaced or emptied to
// start afresh (its beginning differs: another game's logins and deals). A file cut to less than
// 128 bytes, or another inode alike over less than 4 KiB, counts as new: so few bytes alike
// prove nothing. A reader whose position lies beyond the end reads a cut
// file on from its new end, so that nothing it has had comes again, and a new file from its
// start.
#pragma once

#include <cstdint>

#include <sys/stat.h>

namespace swap_detail {

// Notes the file as it is now (fd open for reading, st its status). The head is read again when
// the file is another inode or shorter than at the last look, or with look_again (a program
// taking the end to start reading from). A file read again that does not prove to be the one
// seen, as place_beyond_end judges it, is a new one from then on.
void note_file(int fd, const struct stat& st, bool look_again);
// Where a reader whose place lies beyond the file's end goes on: the end of a cut file, 0 of a
// new one. Notes the file.
int64_t place_beyond_end(int fd, const struct stat& st, int64_t place);
// The largest length seen of the file last noted, -1 when none was.
int64_t last_known_length();

}  // namespace swap_detail
