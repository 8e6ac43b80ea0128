// SPDX-License-Identifier: GPL-2.0-or-later
#include "tests/support/png.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace testpng {

namespace {

// Turns palette frames into PNG files and back, and compares a frame with a stored image pixel by
// pixel. Both writers check the size, build rows that each start with a filter byte, and pass them
// to write_file, which compresses them with zlib and lays out the chunks. read_png goes the other
// way: it collects the chunks, inflates the data, undoes the filters, and turns each pixel into a
// colour and then a palette index. compare_with_golden uses both sides, reading the golden image
// and writing the frame and a difference map when they disagree.
constexpr std::array<uint8_t, 8> kSignature = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

// Returns false so that a caller can report and leave in one statement. A null error just drops
// the message.
bool fail(std::string* error, const std::string& message) {
    if (error) *error = message;
    return false;
}

// Puts the most significant byte first, the order PNG uses for lengths, sizes and CRCs: 13 becomes
// 00 00 00 0D.
void put32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

// The reverse of put32. The caller must know that four bytes are there. Each shifted byte is
// widened to uint32_t first, so that a byte of 0x80 or more moved up by 24 does not land in the
// sign bit of an int.
uint32_t get32(const uint8_t* p) {
    return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3];
}

// The length counts the data alone, while the CRC covers the type and the data, which is why start
// is taken after the length is written. type must have four characters.
void put_chunk(std::vector<uint8_t>& out, const char* type, const std::vector<uint8_t>& data) {
    put32(out, static_cast<uint32_t>(data.size()));
    size_t start = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data.begin(), data.end());
    uLong crc = crc32(0L, out.data() + start, static_cast<uInt>(out.size() - start));
    put32(out, static_cast<uint32_t>(crc));
}

// Picks the neighbour closest to a + b - c, where a is left, b above and c above left. With a =
// 10, b = 20, c = 10 the estimate is 20, the distances are 10, 0 and 10, and b is returned. Ties
// go to a, then b, then c; the PNG standard fixes that order, and a reader and a writer that
// differ in it would disagree on pixels.
int paeth(int a, int b, int c) {
    int p = a + b - c;
    int pa = std::abs(p - a), pb = std::abs(p - b), pc = std::abs(p - c);
    if (pa <= pb && pa <= pc) return a;
    return pb <= pc ? b : c;
}

// Only an exact match counts; a colour one step off gives nullopt. The comparison takes in all 32
// bits, so a caller has to clear the alpha byte first, as read_png does.
std::optional<uint8_t> index_of_rgb(uint32_t rgb) {
    auto it = std::find(platform::kPalette.begin(), platform::kPalette.end(), rgb);
    if (it == platform::kPalette.end()) return std::nullopt;
    return static_cast<uint8_t>(it - platform::kPalette.begin());
}

// The mask drops the alpha byte and so holds the text to six digits: 0xFFAA0000 gives #AA0000,
// seven characters that fill the buffer together with the closing zero.
std::string hex_colour(uint32_t rgb) {
    char text[8];
    std::snprintf(text, sizeof text, "#%06X", rgb & 0xFFFFFFu);
    return text;
}

// Writes the signature, IHDR, an optional PLTE, the filtered rows as IDAT, and IEND.
bool write_file(const std::string& path, int width, int height, uint8_t colour_type,
                const std::vector<uint8_t>& palette, const std::vector<uint8_t>& raw,
                std::string* error) {
    std::vector<uint8_t> out(kSignature.begin(), kSignature.end());
    std::vector<uint8_t> header;
    put32(header, static_cast<uint32_t>(width));
    put32(header, static_cast<uint32_t>(height));
    header.insert(header.end(), {8, colour_type, 0, 0, 0});  // 8 bits, deflate, no interlace
    put_chunk(out, "IHDR", header);
    // A palette has to stand before the image data. write_rgb_png passes an empty one, and no PLTE
    // chunk is written.
    if (!palette.empty()) put_chunk(out, "PLTE", palette);

    // compressBound gives the worst case for this input, so the buffer is large enough even for
    // data that does not shrink.
    uLongf packed_size = compressBound(static_cast<uLong>(raw.size()));
    std::vector<uint8_t> packed(packed_size);
    if (compress2(packed.data(), &packed_size, raw.data(), static_cast<uLong>(raw.size()), 9) !=
        Z_OK) {
        return fail(error, "zlib could not compress the image");
    }
    // compress2 has replaced the capacity in packed_size with the length it used. Without this cut
    // the unused end of the buffer would go into the IDAT chunk.
    packed.resize(packed_size);
    put_chunk(out, "IDAT", packed);
    put_chunk(out, "IEND", {});

    std::error_code ec;
    std::filesystem::path p(path);
    // The error code is not looked at: if the directory could not be made, the stream below fails
    // to open and the check after the write reports it.
    if (p.has_parent_path()) std::filesystem::create_directories(p.parent_path(), ec);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(out.data()), static_cast<std::streamsize>(out.size()));
    if (!file) return fail(error, "cannot write " + path);
    return true;
}

}  // namespace

// Copies the pixels, so the image keeps its contents when the frame is drawn on afterwards.
IndexedImage image_of(const platform::Frame& frame) {
    IndexedImage image;
    image.width = platform::kFrameWidth;
    image.height = platform::kFrameHeight;
    image.indices.assign(frame.pixels(), frame.pixels() + image.width * image.height);
    return image;
}

// Stores one byte a pixel with colour type 3, so no samples need packing. The palette goes out in
// the order of kPalette, which makes an index mean the same colour in the file as in the frame. A
// pixel above 15 ends the call before any file is opened.
bool write_png(const std::string& path, const IndexedImage& image, std::string* error) {
    // The signs are tested first, because a negative width would turn into a huge number when
    // converted to size_t. The size match is what keeps the row loop inside indices.
    if (image.width <= 0 || image.height <= 0 ||
        image.indices.size() != static_cast<size_t>(image.width) * image.height) {
        return fail(error, "the image's size does not match its pixels");
    }
    std::vector<uint8_t> palette;
    for (uint32_t rgb : platform::kPalette) {
        palette.insert(palette.end(), {static_cast<uint8_t>(rgb >> 16),
                                       static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb)});
    }
    std::vector<uint8_t> raw;
    // The extra byte in each row is for its filter type.
    raw.reserve(static_cast<size_t>(image.width + 1) * image.height);
    for (int y = 0; y < image.height; ++y) {
        raw.push_back(0);  // filter type None: palette images compress well without one
        auto row = image.indices.begin() + static_cast<ptrdiff_t>(y) * image.width;
        for (int x = 0; x < image.width; ++x) {
            if (row[x] > 15) return fail(error, "a pixel is not a palette index (0..15)");
            raw.push_back(row[x]);
        }
    }
    return write_file(path, image.width, image.height, 3, palette, raw, error);
}

// Takes any 24-bit colour and ignores the top byte of each value. A file written here is therefore
// readable by read_png only if its pixels all have palette colours.
bool write_rgb_png(const std::string& path, int width, int height, const std::vector<uint32_t>& rgb,
                   std::string* error) {
    if (width <= 0 || height <= 0 || rgb.size() != static_cast<size_t>(width) * height) {
        return fail(error, "the image's size does not match its pixels");
    }
    const size_t stride = static_cast<size_t>(width) * 3;
    std::vector<uint8_t> raw;
    raw.reserve((stride + 1) * height);
    // PNG counts the row above the first one as zeros, so previous has to start that way for the
    // filters that look upwards.
    std::vector<uint8_t> previous(stride, 0), row(stride);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            uint32_t v = rgb[static_cast<size_t>(y) * width + x];
            row[3 * x] = static_cast<uint8_t>(v >> 16);
            row[3 * x + 1] = static_cast<uint8_t>(v >> 8);
            row[3 * x + 2] = static_cast<uint8_t>(v);
        }
        // The rows take the five filter types in turn, as image editors mix them, so that a
        // round trip goes through every one of the reader's filters.
        const uint8_t filter = static_cast<uint8_t>(y % 5);
        raw.push_back(filter);
        for (size_t i = 0; i < stride; ++i) {
            // The neighbours are the original bytes, not the filtered ones: a is the same channel
            // one pixel to the left, hence the distance of 3, b the byte above and c the one above
            // left. Outside the image they count as 0. The differences go to raw alone, so row
            // stays intact for the next pixel and the next row.
            int a = i >= 3 ? row[i - 3] : 0;
            int b = previous[i];
            int c = i >= 3 ? previous[i - 3] : 0;
            int predicted = filter == 1   ? a
                            : filter == 2 ? b
                            : filter == 3 ? (a + b) / 2
                            : filter == 4 ? paeth(a, b, c)
                                          : 0;
            // The difference wraps modulo 256 and the reader's addition wraps back: 5 with a
            // prediction of 250 is stored as 11, and 11 + 250 = 261 becomes 5 again.
            raw.push_back(static_cast<uint8_t>(row[i] - predicted));
        }
        previous = row;
    }
    return write_file(path, width, height, 2, {}, raw, error);
}

bool write_png(const std::string& path, const platform::Frame& frame, std::string* error) {
    return write_png(path, image_of(frame), error);
}

// Every way out without an image goes through bad, so the error names the file and the reason. On
// success *error is left as it was.
std::optional<IndexedImage> read_png(const std::string& path, std::string* error) {
    auto bad = [&](const std::string& why) -> std::optional<IndexedImage> {
        fail(error, path + ": " + why);
        return std::nullopt;
    };
    std::ifstream file(path, std::ios::binary);
    if (!file) return bad("cannot open the file");
    std::vector<uint8_t> data((std::istreambuf_iterator<char>(file)),
                              std::istreambuf_iterator<char>());
    if (data.size() < 8 || !std::equal(kSignature.begin(), kSignature.end(), data.begin())) {
        return bad("not a PNG file");
    }

    // A type of -1 matches no colour type and a size of 0 is refused below, so a file without an
    // IHDR chunk ends in an error.
    int width = 0, height = 0, depth = 0, type = -1;
    std::vector<uint32_t> palette;  // 0xAARRGGBB
    std::vector<uint8_t> packed;
    bool ended = false;
    // Besides its data a chunk takes 12 bytes: length, type and CRC, four each. The condition
    // makes sure they are there before get32 reads the length.
    for (size_t at = 8; at + 12 <= data.size() && !ended;) {
        uint32_t length = get32(&data[at]);
        // The length is compared with what is left instead of being added to at. The loop
        // condition keeps the subtraction from going below zero.
        if (length > data.size() - at - 12) return bad("a chunk runs past the end of the file");
        std::string kind(reinterpret_cast<const char*>(&data[at + 4]), 4);
        const uint8_t* body = &data[at + 8];
        if (kind == "IHDR") {
            if (length != 13) return bad("bad IHDR chunk");
            width = static_cast<int>(get32(body));
            height = static_cast<int>(get32(body + 4));
            depth = body[8];
            type = body[9];
            if (body[12] != 0) return bad("interlaced PNGs are not read");
        } else if (kind == "PLTE") {
            // One or two bytes left over at the end are ignored. Entries start out opaque; a tRNS
            // chunk can change that later.
            for (uint32_t i = 0; i + 3 <= length; i += 3) {
                palette.push_back(0xFF000000u | uint32_t{body[i]} << 16 |
                                  uint32_t{body[i + 1]} << 8 | body[i + 2]);
            }
        } else if (kind == "tRNS" && type == 3) {
            // One alpha byte belongs to each palette entry in order. The chunk may be shorter than
            // the palette, and the remaining entries stay opaque. It takes effect only after IHDR
            // and PLTE, since it depends on type and on the entries already stored.
            for (uint32_t i = 0; i < length && i < palette.size(); ++i) {
                palette[i] = (palette[i] & 0xFFFFFFu) | uint32_t{body[i]} << 24;
            }
        } else if (kind == "tRNS") {
            return bad("transparency is not read");
        } else if (kind == "IDAT") {
            // The image data may be spread over several IDAT chunks that form one zlib stream, so
            // they are joined before anything is inflated.
            packed.insert(packed.end(), body, body + length);
        } else if (kind == "IEND") {
            ended = true;
        }
        // Kinds not named above end up here as well and are skipped by their length.
        at += 12 + length;
    }
    // The shift binds tighter than the comparison, so a side may have up to 32768 pixels. This
    // check comes before the buffers are sized from these numbers.
    if (width <= 0 || height <= 0 || width > 1 << 15 || height > 1 << 15) {
        return bad("missing or bad image size");
    }
    int channels = 0;
    switch (type) {
        case 0:
            channels = 1;
            break;  // grey
        case 2:
            channels = 3;
            break;  // RGB
        case 3:
            channels = 1;
            break;  // indexed
        case 4:
            channels = 2;
            break;  // grey and alpha
        case 6:
            channels = 4;
            break;  // RGB and alpha
        default:
            return bad("unknown colour type");
    }
    // Only one-channel images may pack several samples into a byte; the others need 8 bits a
    // sample. The sample lambda below relies on this.
    if (depth > 8 || (channels > 1 && depth != 8) ||
        (depth != 1 && depth != 2 && depth != 4 && depth != 8)) {
        return bad("only 8 bits or fewer a sample are read");
    }
    if (type == 3 && palette.empty()) return bad("indexed image without a palette");

    const size_t bits_per_pixel = static_cast<size_t>(channels) * depth;
    // Rows are padded to whole bytes: 10 pixels of 1 bit take (10 + 7) / 8 = 2 bytes. Filters work
    // on bytes, so bpp is the distance to the left neighbour in bytes, 3 for RGB and at least 1
    // for packed pixels.
    const size_t stride = (static_cast<size_t>(width) * bits_per_pixel + 7) / 8;
    const size_t bpp = std::max<size_t>(1, bits_per_pixel / 8);
    std::vector<uint8_t> raw((stride + 1) * height);
    uLongf raw_size = static_cast<uLongf>(raw.size());
    int z = uncompress(raw.data(), &raw_size, packed.data(), static_cast<uLong>(packed.size()));
    // The buffer has exactly the size the header calls for, so data that inflates to fewer bytes
    // is refused just like data that does not fit.
    if (z != Z_OK || raw_size != raw.size()) return bad("the image data does not inflate");

    // Undo the row filters in place.
    std::vector<uint8_t> previous(stride, 0);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = &raw[y * (stride + 1)];
        uint8_t filter = row[0];
        uint8_t* px = row + 1;
        for (size_t i = 0; i < stride; ++i) {
            // Going left to right, px[i - bpp] has already been restored when it is read, and
            // previous holds the restored row above. Each prediction thus equals the one the
            // writer made.
            int a = i >= bpp ? px[i - bpp] : 0;
            int b = previous[i];
            int c = i >= bpp ? previous[i - bpp] : 0;
            int add = 0;
            switch (filter) {
                case 0:
                    break;
                case 1:
                    add = a;
                    break;
                case 2:
                    add = b;
                    break;
                case 3:
                    add = (a + b) / 2;
                    break;
                case 4:
                    add = paeth(a, b, c);
                    break;
                default:
                    return bad("unknown row filter");
            }
            px[i] = static_cast<uint8_t>(px[i] + add);
        }
        std::memcpy(previous.data(), px, stride);
    }

    IndexedImage image;
    image.width = width;
    image.height = height;
    image.indices.resize(static_cast<size_t>(width) * height);
    for (int y = 0; y < height; ++y) {
        const uint8_t* px = &raw[y * (stride + 1) + 1];
        for (int x = 0; x < width; ++x) {
            auto sample = [&](int k) -> uint32_t {  // channel k of pixel x
                if (depth == 8) return px[static_cast<size_t>(x) * channels + k];
                // Packed samples start at the high bits. With depth 2, pixel 5 begins at bit 10,
                // so byte 1 is shifted right by 8 - 2 - 2 = 4 and masked with 3. There is one
                // channel in this case, so k plays no part.
                size_t bit = static_cast<size_t>(x) * depth;
                return (px[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
            };
            uint32_t argb = 0;
            if (type == 3) {
                uint32_t i = sample(0);
                if (i >= palette.size()) return bad("a pixel's index lies outside the palette");
                argb = palette[i];
            } else if (type == 0 || type == 4) {
                // Stretches a grey sample to 0..255: with depth 2 the largest value is 3, and a
                // sample of 2 becomes 2 * 255 / 3 = 170.
                uint32_t g = sample(0) * 255 / ((1u << depth) - 1);
                uint32_t alpha = type == 4 ? sample(1) : 255;
                argb = alpha << 24 | g << 16 | g << 8 | g;
            } else {
                uint32_t alpha = type == 6 ? sample(3) : 255;
                argb = alpha << 24 | sample(0) << 16 | sample(1) << 8 | sample(2);
            }
            std::optional<uint8_t> index = index_of_rgb(argb & 0xFFFFFFu);
            // A pixel that is not opaque is refused even when its colour is in the palette,
            // because an index has no place for alpha.
            if ((argb >> 24) != 0xFF || !index) {
                std::ostringstream why;
                why << "pixel (" << x << ", " << y << ") has the colour " << hex_colour(argb)
                    << ((argb >> 24) != 0xFF ? " and is not opaque" : "")
                    << ", which is not one of the 16 palette colours";
                return bad(why.str());
            }
            image.indices[static_cast<size_t>(y) * width + x] = *index;
        }
    }
    return image;
}

::testing::AssertionResult compare_with_golden(const platform::Frame& frame,
                                               const std::string& golden_path) {
    namespace fs = std::filesystem;
    fs::path golden(golden_path);
    // Of an absolute path only the file name is kept. Appending the whole path to the output
    // directory would replace that directory, and the frame would be written over the golden
    // image.
    fs::path relative = golden.is_relative() ? golden : golden.filename();
    if (golden.is_relative()) golden = fs::path(KALVOR_SOURCE_DIR) / golden;
    fs::path actual = fs::path(KALVOR_GOLDEN_ACTUAL_DIR) / relative;
    IndexedImage image = image_of(frame);

    // Gives back text for the failure message, empty when the write worked, so that trouble with
    // the output is reported beside the comparison's result and does not replace it.
    auto write_actual = [&](const fs::path& where, const IndexedImage& what) -> std::string {
        std::string error;
        if (!write_png(where.string(), what, &error))
            return " (and could not write it: " + error + ")";
        return "";
    };

    if (!fs::exists(golden)) {
        std::string trouble = write_actual(actual, image);
        return ::testing::AssertionFailure()
               << "there is no golden image " << golden.string() << " yet. The frame is in "
               << actual.string() << trouble
               << ". Open it, check every element against the screen's layout, and if it is "
                  "right copy it to "
               << golden.string() << " and commit it.";
    }
    std::string error;
    std::optional<IndexedImage> expected = read_png(golden.string(), &error);
    if (!expected)
        return ::testing::AssertionFailure() << "cannot read the golden image: " << error;
    // The loop below uses one index for both images, so their sizes have to agree before it
    // starts.
    if (expected->width != image.width || expected->height != image.height) {
        std::string trouble = write_actual(actual, image);
        return ::testing::AssertionFailure()
               << golden.string() << " is " << expected->width << "x" << expected->height
               << ", the frame " << image.width << "x" << image.height << "; the frame is in "
               << actual.string() << trouble;
    }

    size_t differing = 0;
    int first_x = -1, first_y = -1;
    IndexedImage map = image;  // the differing pixels in light magenta over a dimmed frame
    for (int y = 0; y < image.height; ++y) {
        for (int x = 0; x < image.width; ++x) {
            size_t i = static_cast<size_t>(y) * image.width + x;
            if (image.indices[i] == expected->indices[i]) {
                // Matching pixels keep only the difference between index 0 and the rest, enough to
                // recognise the frame's shapes behind the marks.
                map.indices[i] = image.indices[i] == 0 ? 0 : 8;
                continue;
            }
            map.indices[i] = 13;
            // The count is tested before it goes up, so this holds just once, for the topmost
            // differing pixel and the leftmost in its row.
            if (differing++ == 0) {
                first_x = x;
                first_y = y;
            }
        }
    }
    if (differing == 0) {
        std::error_code ec;
        fs::remove(actual, ec);  // no stale image from an earlier failing run
        return ::testing::AssertionSuccess();
    }
    fs::path diff = actual;
    // The map lands beside the frame: test_card.png gets test_card.diff.png.
    diff.replace_extension(".diff.png");
    std::string trouble = write_actual(actual, image) + write_actual(diff, map);
    // At least one pixel differs at this point, so first_x and first_y are no longer -1.
    size_t first = static_cast<size_t>(first_y) * image.width + first_x;
    return ::testing::AssertionFailure()
           << differing << " pixels differ from " << golden.string() << ", the first at ("
           << first_x << ", " << first_y << "): colour " << int{image.indices[first]}
           << " where the golden has " << int{expected->indices[first]} << ". The frame is in "
           << actual.string() << ", the differing pixels are marked in " << diff.string() << trouble
           << ". If the change is meant, review it and copy the frame over the golden image.";
}

}  // namespace testpng
