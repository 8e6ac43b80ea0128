// SPDX-License-Identifier: GPL-2.0-or-later
#include "gateway/static_files.h"

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace gateway {
namespace {

// Strips only spaces and tabs, and an item of nothing else comes out empty. The result points into
// the caller's characters, so those must outlive it.
std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// Compares without regard to case. The casts matter: std::tolower is undefined for a negative
// char, which a header byte above 127 can be.
bool same_word(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i]))) {
            return false;
        }
    }
    return true;
}

// Each comma-separated item of a header, trimmed.
template <typename Each>
void for_each_item(std::string_view header, Each each) {
    // An empty header yields no item, and neither does the end of "gzip,"; "a,,b" does yield an
    // empty one between its commas.
    while (!header.empty()) {
        const size_t comma = header.find(',');
        each(trimmed(header.substr(0, comma)));
        if (comma == std::string_view::npos) break;
        header.remove_prefix(comma + 1);
    }
}

}  // namespace

bool accepts_gzip(std::string_view accept_encoding) {
    // gzip named decides; else "*" does.
    int gzip = -1, any = -1;
    // -1 stands for not named, so the order of items does not matter: "*, gzip;q=0" leaves any at
    // 1 and gzip at 0, and the answer is false.
    for_each_item(accept_encoding, [&](std::string_view item) {
        const size_t semi = item.find(';');
        const std::string_view coding = trimmed(item.substr(0, semi));
        bool refused = false;
        if (semi != std::string_view::npos) {
            std::string_view q = trimmed(item.substr(semi + 1));
            if (q.size() >= 2 && (q[0] == 'q' || q[0] == 'Q') && q[1] == '=') {
                // q=0, q=0.0, q=0.000: refused; anything above zero takes it.
                refused = trimmed(q.substr(2)).find_first_not_of("0.") == std::string_view::npos;
            }
        }
        if (same_word(coding, "gzip") || same_word(coding, "x-gzip")) gzip = refused ? 0 : 1;
        if (coding == "*") any = refused ? 0 : 1;
    });
    return gzip >= 0 ? gzip == 1 : any == 1;
}

std::string etag_of(std::string_view content) {
    uint64_t h = 14695981039346656037ull;  // FNV-1a, 64 bits: not a secret, a version's name
    for (const char c : content) {
        // The xor comes before the multiplication, as FNV-1a has it; the product wraps modulo
        // 2^64.
        h ^= static_cast<unsigned char>(c);
        h *= 1099511628211ull;
    }
    // Two quotes, 16 digits and the closing zero take 19 of these bytes.
    char text[24];
    std::snprintf(text, sizeof text, "\"%016llx\"", static_cast<unsigned long long>(h));
    return text;
}

bool etag_matches(std::string_view if_none_match, std::string_view etag) {
    bool match = false;
    for_each_item(if_none_match, [&](std::string_view item) {
        // If-None-Match compares weakly, so W/"x" matches "x".
        if (item.rfind("W/", 0) == 0) item.remove_prefix(2);
        match = match || item == "*" || item == etag;
    });
    return match;
}

uint32_t crc32_of(std::string_view bytes) {
    uint32_t crc = 0xffffffffu;
    for (const char c : bytes) {
        crc ^= static_cast<unsigned char>(c);
        // The subtraction gives a mask of all ones when the low bit is set, else zero, so the
        // polynomial goes in only for a set bit.
        for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

std::string read_precompressed(const std::string& path, std::string_view content) {
    std::ifstream in(path + ".gz", std::ios::binary);
    if (!in) return "";
    std::ostringstream read;
    read << in.rdbuf();
    const std::string gz = read.str();
    // A gzip member: its magic bytes first, then (RFC 1952) the CRC-32 and the length mod 2^32
    // of what it holds, little-endian, in its last 8 bytes.
    if (gz.size() < 18 || gz.size() >= content.size() || gz[0] != '\x1f' || gz[1] != '\x8b') {
        // The least size, a 10-byte header and 8-byte trailer, also keeps the offsets counted back
        // from the end below from wrapping.
        return "";
    }
    const auto le32 = [&gz](size_t at) {
        uint32_t v = 0;
        // Goes from the highest byte down: 78 56 34 12 reads as 0x12345678.
        for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(gz[at + i]);
        return v;
    };
    if (le32(gz.size() - 8) != crc32_of(content) ||
        le32(gz.size() - 4) != static_cast<uint32_t>(content.size())) {
        return "";
    }
    return gz;
}

}  // namespace gateway
