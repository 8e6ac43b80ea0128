// SPDX-License-Identifier: GPL-2.0-or-later
// How the page's files go out: gzipped where the browser takes it (the build made each file's .gz
// beside it), and with an ETag of the file's bytes, so that a browser asks again on every load
// and a new version is fetched at once while an unchanged one costs a 304.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace gateway {

// The CRC-32 of the bytes (gzip's).
uint32_t crc32_of(std::string_view bytes);

// Whether an Accept-Encoding header takes gzip (not at q=0).
bool accepts_gzip(std::string_view accept_encoding);

// A strong ETag of the bytes: "\"" + 16 hex digits + "\"".
std::string etag_of(std::string_view content);

// Whether an If-None-Match header names the ETag (or "*").
bool etag_matches(std::string_view if_none_match, std::string_view etag);

// The gzipped form of `content` (the file at `path`) from `path`.gz when it is there, shorter,
// and of these very bytes (its trailer's CRC-32 and length are theirs: a .gz left from another
// build is not served in their place); "" otherwise.
std::string read_precompressed(const std::string& path, std::string_view content);

}  // namespace gateway
