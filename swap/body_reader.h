// SPDX-License-Identifier: GPL-2.0-or-later
// Reads the fields of a received body. Anybody can write a record, so a body may end before its
// last field: a field that is not there reads as 0 (or an empty name), and nothing past the end
// mark is ever read.
#pragma once

#include <cstdint>
#include <cstring>

#include "swap/swap.h"

namespace messages {

class BodyReader {
public:
    explicit BodyReader(const char* body)
        : body_(body), length_(static_cast<int16_t>(std::strlen(body))) {}

    int16_t remaining() const { return static_cast<int16_t>(length_ - messagel_); }

    // A one-byte field: the byte, taken as unsigned, less "0".
    int16_t byte_field() {
        if (messagel_ >= length_) return 0;
        return static_cast<int16_t>(static_cast<unsigned char>(body_[messagel_++]) - '0');
    }

    // The raw byte, 0 when the body has ended.
    char letter() { return messagel_ < length_ ? body_[messagel_++] : '\0'; }

    // A name field: 10 bytes, the name running to the first 0xFF.
    void name_field(char* out) {
        int16_t kept = 0;
        bool ended = false;
        for (int k = 0; k < 10 && messagel_ < length_; ++k) {
            const unsigned char b = static_cast<unsigned char>(body_[messagel_++]);
            if (b == 0xFF) ended = true;
            if (!ended) out[kept++] = static_cast<char>(b);
        }
        out[kept] = '\0';
    }

    // A digit field; it ends early where the body ends.
    int32_t digits(int16_t width) { return turnnumber(body_, &messagel_, width); }

private:
    const char* body_;
    int16_t length_;
    int16_t messagel_ = 0;
};

}  // namespace messages
