// The swap file: every program of the game talks by appending framed records to kalvor.swp in
// the current directory and reading it forward from a position of its own.
//
// Record: 0x01 0x02 sender 0x03 recipient 0x04 body 0x05, at most 125 bytes.
#pragma once

#include <cstdint>

inline constexpr const char* kSwapFileName = "kalvor.swp";

// Appends one record. Always returns 1; a comma in either name, or a file that cannot be
// opened for appending, ends the program through Swp_wrong.
int16_t Send(const char* myname, const char* toname, const char* message);

// Reads forward from *filelastplace to the first record addressed to a name in statname.
// Returns 1 with fromname (>= 11 bytes) and message (>= 101 bytes) filled, or 0 when nothing
// for the reader is waiting. *filelastplace is left behind the record returned, or at the end
// of what could be read (on the 0x01 of a record still being written). A position beyond the end
// of the file (the file was deleted or emptied to start afresh) starts again at 0. A missing file
// is created empty.
int16_t Receive(char* fromname, const char* statname, char* message, int64_t* filelastplace);

// The current length of the swap file, 0 when there is none (nothing is created).
int64_t GetEnd();

void Swp_cut(char* a, int16_t w);
void Swp_deleteerror(char* a);
int16_t Swp_compname(const char* toname, const char* statname);

// Prints "Swap File Wrong.", a bell and a newline, and exits with code 0. The hook, when set,
// runs first so that the program can give back its terminal or close its window.
[[noreturn]] void Swp_wrong();
void Swp_sethook(void (*hook)());

// Digit fields of width wei (2, 3 or 5), ten's complement for negatives: in width w the values
// -10^w/2 .. 10^w/2-1 travel, the upper half of the digits standing for the negatives.
// addnumber clamps to that range and writes no terminator.
void addnumber(char* temp, int16_t* templ, int32_t number, int16_t wei);
// Reads a digit field; a terminating zero ends it early and is never stepped over.
int32_t turnnumber(const char* temp, int16_t* templ, int16_t wei);
