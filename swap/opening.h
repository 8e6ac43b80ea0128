// SPDX-License-Identifier: GPL-2.0-or-later
// Opening the swap file for one call. Only a regular file of one name (or a missing one, which
// is created) is a swap file: a symbolic link, a file with other hard links, a FIFO, a device or
// a directory of that name is a failure with its reason; nothing is opened through a link, nor
// in a way that could block (a FIFO without a writer) or read without end (/dev/zero).
#pragma once

#include <sys/stat.h>

#include "swap/ride_out.h"

namespace swap_detail {

// For reading, creating the file empty when it is missing; st is the file's. -1 while a passing
// error is borne; any other failure ends the program.
int open_for_reading(RideOut& trouble, struct stat& st);
// For appending, creating the file when it is missing. -1 while a passing error is borne; any
// other failure ends the program. The trouble is over only once the record is written, so this
// leaves it to the caller to clear.
int open_for_appending(RideOut& trouble, struct stat& st);
// For measuring: never creates, never ends the program. -1 with errno when the file cannot be
// opened; -1 with errno 0 when it is no regular file.
int open_to_measure(struct stat& st);

}  // namespace swap_detail
