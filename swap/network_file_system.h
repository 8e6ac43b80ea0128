// SPDX-License-Identifier: GPL-2.0-or-later
// File systems where a look at the file is a round trip to a server, that can hang, and whose
// other clients' writes inotify does not see.
#pragma once

namespace swap_detail {

// By statfs's f_type.
bool network_file_system(unsigned long f_type);
// The file system of an open descriptor, or of a path; false when it cannot be told.
bool on_network_file_system(int fd);
bool on_network_file_system(const char* path);

}  // namespace swap_detail
