// SPDX-License-Identifier: GPL-2.0-or-later
// The swap file held in this process's memory, for tests and fuzz targets: the same records,
// cuts and recipients as the file, without a file, a helper or a failure. Every program in the
// process shares the one copy.
#pragma once

#include <string>
#include <string_view>

namespace swap_memory {

// From now on Send, Receive, Swp_receiveany, GetEnd and Swp_flush work on the memory.
void use();

std::string contents();
// As another program would leave the file: its bytes replaced, or bytes appended unframed.
void replace(std::string_view bytes);
void append(std::string_view bytes);

}  // namespace swap_memory
