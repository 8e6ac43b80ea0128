// SPDX-License-Identifier: GPL-2.0-or-later
// A swap record's bytes, in one place for every program, the gateway and the page:
// 0x01 0x02 sender 0x03 recipient 0x04 body 0x05, back to back with nothing between records.
// A writer keeps at most 10, 10 and 100 bytes of the fields, 125 bytes a record.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace swap_record {

inline constexpr char kStart = 0x01;         // always begins a record
inline constexpr char kAfterStart = 0x02;    // follows the 0x01 at once
inline constexpr char kEndSender = 0x03;     // only this ends the sender
inline constexpr char kEndRecipient = 0x04;  // only this ends the recipient
inline constexpr char kEndBody = 0x05;       // only this ends the body
inline constexpr size_t kFraming = 5;

inline constexpr size_t kNameWidth = 10;   // sender and recipient, as written and as kept
inline constexpr size_t kBodyWidth = 100;  // the body likewise
// The longest record a program writes.
inline constexpr size_t kLongestSent = kFraming + 2 * kNameWidth + kBodyWidth;
static_assert(kLongestSent == 125);

// src's bytes up to its first zero, at most width of them, into dst (width + 1 bytes), with the
// framing bytes made "_" (Swp_deleteerror).
void copy_cut(char* dst, const char* src, size_t width);

// The record Send writes of its fields: each cut to its width and cleaned as copy_cut does.
class SentRecord {
public:
    SentRecord(const char* from, const char* to, const char* body);
    // A name with a comma cannot be told from a list of names: the one that holds one, if any.
    const char* comma_in() const;
    const char* data() const { return bytes_; }
    size_t size() const { return len_; }

private:
    char from_[kNameWidth + 1], to_[kNameWidth + 1];
    char bytes_[kLongestSent + 1];
    size_t len_ = 0;
};

// The record of fields as given, nothing cut or cleaned.
std::string frame(std::string_view from, std::string_view to, std::string_view body);

// The three fields of exactly one record of at most kLongestSent bytes: the framing bytes in
// their places, nothing before or behind. False when message is not one.
bool split_one(std::string_view message, std::string_view& from, std::string_view& to,
               std::string_view& body);

}  // namespace swap_record
