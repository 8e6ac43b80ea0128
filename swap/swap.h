// SPDX-License-Identifier: GPL-2.0-or-later
// The swap file: every program of the game talks by appending framed records to kalvor.swp in
// the current directory and reading it forward from a position of its own.
//
// Record: 0x01 0x02 sender 0x03 recipient 0x04 body 0x05, at most 125 bytes.
#pragma once

#include <cstdint>

inline constexpr const char* kSwapFileName = "kalvor.swp";

// On a network file system every call's work on the file is done in a helper process of the
// program's own and waited for a short while (swap/worker.h): a call on a share that does not
// answer in time counts as "nothing yet", as a passing error does, and only a share silent for
// about ten seconds ends the program. On a local file system the program makes its calls itself.
//
// The file is opened without following a symbolic link and created only where nothing of its
// name is; a symbolic link, or a file with other hard links, is a swap-file failure.

// Appends one record. Always returns 1; a comma in either name, or a file that cannot be
// opened for appending, ends the program through Swp_wrong. While a network file system gives
// an error it gives for a file being replaced (swap/ride_out.h's passing errors), the
// record waits and goes out at a later Send or Receive; only such an error that lasts about ten
// seconds ends the program. Past a full disk or the file size limit the record is lost without a
// word.
int16_t Send(const char* myname, const char* toname, const char* message);

// For a program about to end: sends the records that wait for a passing error or a slow share
// (see Send), waiting for them as long as the trouble is borne, or at most most_ms milliseconds
// when that is not negative (a program asked to stop); one that outlasts the bound ends the
// program.
void Swp_flush(int32_t most_ms = -1);

// Reads forward from *filelastplace to the first record addressed to a name in statname, reading
// a few MiB at most (holes the file system can tell of are passed over unread): the rest is
// read at the next call.
// Returns 1 with fromname (>= 11 bytes) and message (>= 101 bytes) filled, or 0 when nothing
// for the reader is waiting. *filelastplace is left behind the record returned, or at the end
// of what could be read (on the 0x01 of a record still being written). A position beyond the end
// of the file starts again at 0 when the file was deleted or emptied to start afresh, and goes on
// from the new end when the file was cut short (its beginning is as this program saw it). A
// missing file is created empty, as open to others as its directory. Returns 0 while a passing
// error (see Send) is borne. Anything but a regular file ends the program.
int16_t Receive(char* fromname, const char* statname, char* message, int64_t* filelastplace);

// The current length of the swap file, 0 when there is none (nothing is created). While a
// passing error (see Send) hides it: the length last seen, or -1 when this program has seen none;
// Receive takes a negative position for the end of the file at the first look that succeeds.
int64_t GetEnd();

// For the browsers' gateway, which reads every record and must never wait on the file:
// The next record whoever it is for, whole, as Receive reads.
struct SwapRecord;
int16_t Swp_receiveany(SwapRecord* rec, int64_t* filelastplace);
// How long a call waits for the file before it counts as "nothing yet" (1 s unless set, above a
// lost packet's retransmission; 0: not at all). A call not back in time is taken up again at the
// next.
void Swp_setcallwait(int32_t ms);
// How long, in milliseconds, the oldest call has waited for the file, or a record has been held
// back by a passing error; 0 while the file answers.
int64_t Swp_unanswered();
// Whether a call is still on its way (its answer comes at a later call).
bool Swp_pending();
// After a failure, in a program that carries on: the next call starts a fresh helper, the
// records queued and not yet written go to it in their order.
void Swp_restart();
// Where the gateway's own login went in the file, for its answer is the first one after it:
// a ticket for the record the last Send queued (0 when it was lost), and whether that record is
// written: 1 with *end the file's length just after its write, 0 not yet, -1 lost or no longer
// known (a restart's helper knows only its own records, and the last 2,048).
uint64_t Swp_ticket();
int16_t Swp_written(uint64_t ticket, int64_t* end);

void Swp_cut(char* a, int16_t w);
void Swp_deleteerror(char* a);
int16_t Swp_compname(const char* toname, const char* statname);

// Prints "Swap File Wrong.", a bell and a newline on standard output and the reason (see
// Swp_reason) on standard error, and exits with code 0. The hook, when set, runs first so that
// the program can give back its terminal; the farewell, when set, runs after the words, with the
// reason, so that a window can show it before it closes. Tools set an exit code of their own.
[[noreturn]] void Swp_wrong();
void Swp_sethook(void (*hook)());
void Swp_setfarewell(void (*farewell)(const char* reason));
void Swp_setexitcode(int code);
// The last failure's sentence, "cannot append to /srv/kalvor/kalvor.swp: Permission denied";
// empty before any.
const char* Swp_reason();

// Digit fields of width wei (2, 3 or 5), ten's complement for negatives: in width w the values
// -10^w/2 .. 10^w/2-1 travel, the upper half of the digits standing for the negatives.
// addnumber clamps to that range and writes no terminator.
void addnumber(char* temp, int16_t* templ, int32_t number, int16_t wei);
// Reads a digit field; a terminating zero ends it early and is never stepped over.
int32_t turnnumber(const char* temp, int16_t* templ, int16_t wei);
