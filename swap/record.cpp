// SPDX-License-Identifier: GPL-2.0-or-later
#include "swap/record.h"

#include <cstring>

#include "swap/swap.h"

namespace swap_record {

// Builds swap records and takes them apart. SentRecord cuts and cleans its fields before framing
// them, so its fixed buffers suffice; frame joins fields untouched, and split_one hands back views
// into the caller's bytes, valid only while those live.
void copy_cut(char* dst, const char* src, size_t width) {
    size_t n = 0;
    // The width is tested first, so a src without a zero is read no further than width bytes.
    while (n < width && src[n] != 0) {
        dst[n] = src[n];
        ++n;
    }
    dst[n] = 0;
    Swp_deleteerror(dst);
}

SentRecord::SentRecord(const char* from, const char* to, const char* body) {
    char cut_body[kBodyWidth + 1];
    copy_cut(from_, from, kNameWidth);
    copy_cut(to_, to, kNameWidth);
    copy_cut(cut_body, body, kBodyWidth);
    char* p = bytes_;
    auto put = [&p](const char* s) {
        const size_t n = std::strlen(s);
        std::memcpy(p, s, n);
        p += n;
    };
    *p++ = kStart;
    *p++ = kAfterStart;
    put(from_);
    *p++ = kEndSender;
    put(to_);
    *p++ = kEndRecipient;
    put(cut_body);
    *p++ = kEndBody;
    *p = 0;
    // The closing zero is not counted: three full fields give 5 + 10 + 10 + 100 = 125.
    len_ = static_cast<size_t>(p - bytes_);
}

const char* SentRecord::comma_in() const {
    if (std::strchr(from_, ',') != nullptr) return from_;
    if (std::strchr(to_, ',') != nullptr) return to_;
    return nullptr;
}

std::string frame(std::string_view from, std::string_view to, std::string_view body) {
    std::string r;
    r.reserve(from.size() + to.size() + body.size() + kFraming);
    r += kStart;
    r += kAfterStart;
    r += from;
    r += kEndSender;
    r += to;
    r += kEndRecipient;
    r += body;
    r += kEndBody;
    return r;
}

bool split_one(std::string_view m, std::string_view& from, std::string_view& to,
               std::string_view& body) {
    // The length is tested first, so that m[0], m[1] and m.back() exist.
    if (m.size() < kFraming || m.size() > kLongestSent || m[0] != kStart || m[1] != kAfterStart ||
        m.back() != kEndBody) {
        return false;
    }
    const size_t to_mark = m.find(kEndSender, 2);
    if (to_mark == std::string_view::npos) return false;
    const size_t body_mark = m.find(kEndRecipient, to_mark + 1);
    if (body_mark == std::string_view::npos) return false;
    from = m.substr(2, to_mark - 2);
    to = m.substr(to_mark + 1, body_mark - to_mark - 1);
    // With one-byte fields, 8 - 5 - 2 = 1. The final 0x05 keeps body_mark at size - 2 or less, so
    // the count cannot wrap.
    body = m.substr(body_mark + 1, m.size() - body_mark - 2);
    return true;
}

}  // namespace swap_record
