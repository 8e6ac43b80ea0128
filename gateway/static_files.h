// SPDX-License-Identifier: GPL-2.0-or-later
// How the page's files go out: gzipped where the browser takes it (the build made each file's .gz
// beside it), and with an ETag of the file's bytes, so that a browser asks again on every load
// and a new version is fetched at once while an unchanged one costs a 304.
#pragma once

#include <string>
#include <string_view>

namespace gateway {

// Whether an Accept-Encoding header takes gzip (not at q=0).
bool accepts_gzip(std::string_view accept_encoding);

// A strong ETag of the bytes: "\"" + 16 hex digits + "\"".
std::string etag_of(std::string_view content);

// Whether an If-None-Match header names the ETag (or "*").
bool etag_matches(std::string_view if_none_match, std::string_view etag);

// The file's gzipped form from `path`.gz when it is there and shorter; "" otherwise.
std::string read_precompressed(const std::string& path);

}  // namespace gateway
