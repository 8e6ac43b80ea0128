// SPDX-License-Identifier: GPL-2.0-or-later
// How a swap-file failure ends a program: the game's own words on standard output, and one
// sentence on standard error that names the file and the system's reason.
#pragma once

namespace swap_detail {

// What a failed call was doing, for the sentence: "cannot <doing> /dir/kalvor.swp: <why>".
inline constexpr const char* kReading = "read";
inline constexpr const char* kCreating = "create";
inline constexpr const char* kAppending = "append to";

// Ends the program through Swp_wrong with "cannot <doing> <file>: <why>".
[[noreturn]] void fail(const char* doing, const char* why);
// The same with the system's words for err.
[[noreturn]] void fail_with(const char* doing, int err);
// Ends the program with "<file> <found>": what was found where the swap file should be,
// "is a symbolic link; the game will not write through it".
[[noreturn]] void fail_found(const char* found);

// In the swap file's helper process a failure cannot end the program there and then: the
// functions above note the sentence and throw this instead, and the program ends itself at its
// next call.
struct FailureOnWorker {};
void set_failing_by_throw(bool on);
// The sentence of a failure met elsewhere (the swap file's helper), for Swp_wrong to give.
void set_reason(const char* sentence);

}  // namespace swap_detail
