// The program's PNG writer against zlib's inflate: the stored blocks decode back to the filtered
// rows at and around the block size, and a stream error is reported.
#include <gtest/gtest.h>

#include <zlib.h>

#include <cstdio>
#include <string>
#include <vector>

#include "host_base/host_png.h"

namespace {

// Writes images with png_write_rgb and takes the bytes apart again. encode collects a PNG in
// memory, chunk picks out the IDAT data, and the first test walks its stored blocks by hand before
// zlib inflates the same bytes and the rows are compared with the source pixels. The second test
// writes to a stream that fails.
std::vector<uint8_t> encode(const std::vector<uint8_t>& rgb, int w, int h) {
    char* data = nullptr;
    size_t size = 0;
    std::FILE* f = open_memstream(&data, &size);
    EXPECT_NE(f, nullptr);
    EXPECT_TRUE(png_write_rgb(f, rgb.data(), w, h));
    // Closing the stream brings data and size up to date; the buffer then belongs to the caller,
    // who frees it after copying.
    std::fclose(f);
    std::vector<uint8_t> out(data, data + size);
    std::free(data);
    return out;
}

// The data of the first chunk of a type.
std::vector<uint8_t> chunk(const std::vector<uint8_t>& png, const char* type) {
    size_t at = 8;
    // 8 bytes of signature come first. A chunk is 12 bytes plus its data: length, type and
    // checksum take 4 each.
    while (at + 12 <= png.size()) {
        // PNG lengths are stored high byte first, unlike the block lengths inside the zlib stream.
        const uint32_t len = static_cast<uint32_t>(png[at] << 24 | png[at + 1] << 16 |
                                                   png[at + 2] << 8 | png[at + 3]);
        if (std::string(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                        png.begin() + static_cast<std::ptrdiff_t>(at + 8)) == type)
            return {png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                    png.begin() + static_cast<std::ptrdiff_t>(at + 8 + len)};
        at += 12 + len;
    }
    return {};
}

struct BlockCase {
    int w, h;
    std::vector<uint8_t> block_headers; // BFINAL bytes of the stored blocks in order
};

TEST(PngWriterInflate, StoredBlocksSplitAt65535BytesAndInflateBack) {
    const BlockCase cases[] = {
        {1456, 15, {1}},    // 15 x (1456 x 3 + 1) = 65,535 filtered bytes: one block
        {1, 16384, {0, 1}}, // 65,536 bytes: a full block and one of a single byte
        {300, 400, {0, 0, 0, 0, 0, 1}},
    };
    for (const BlockCase& c : cases) {
        std::vector<uint8_t> rgb(static_cast<size_t>(c.w) * c.h * 3);
        // i / 3 shifts the pattern from pixel to pixel, so a lost or doubled byte at a block
        // border shows up in the comparison.
        for (size_t i = 0; i < rgb.size(); ++i)
            rgb[i] = static_cast<uint8_t>(i * 7 + i / 3);
        const std::vector<uint8_t> idat = chunk(encode(rgb, c.w, c.h), "IDAT");
        std::vector<uint8_t> headers;
        // Skips the 2-byte zlib header and stops before the 4-byte checksum. A stored block has 5
        // bytes of header, and its type bits are 0, so the first byte is just the BFINAL flag.
        for (size_t at = 2; at + 5 <= idat.size() - 4;) {
            headers.push_back(idat[at]);
            const size_t len = idat[at + 1] | idat[at + 2] << 8;
            // The length is followed by its complement, so the two XOR to 0xFFFF.
            EXPECT_EQ(len ^ (idat[at + 3] | idat[at + 4] << 8), 0xFFFFu);
            at += 5 + len;
        }
        EXPECT_EQ(headers, c.block_headers) << c.w << "x" << c.h;
        const size_t row = static_cast<size_t>(c.w) * 3 + 1;
        std::vector<uint8_t> raw(row * c.h);
        uLongf raw_len = raw.size();
        ASSERT_EQ(uncompress(raw.data(), &raw_len, idat.data(), idat.size()), Z_OK);
        ASSERT_EQ(raw_len, raw.size());
        for (int y = 0; y < c.h; ++y) {
            // Each row starts with filter byte 0, no filtering. At width 300, row 1 is bytes 902
            // to 1801 of raw and 900 to 1799 of rgb.
            EXPECT_EQ(raw[y * row], 0);
            EXPECT_EQ(
                std::vector<uint8_t>(raw.begin() + static_cast<std::ptrdiff_t>(y * row + 1),
                                     raw.begin() + static_cast<std::ptrdiff_t>((y + 1) * row)),
                std::vector<uint8_t>(rgb.begin() + static_cast<std::ptrdiff_t>(y * (row - 1)),
                                     rgb.begin() +
                                         static_cast<std::ptrdiff_t>((y + 1) * (row - 1))));
        }
    }
}

TEST(PngWriterInflate, AWriteErrorIsReported) {
    std::FILE* f = std::fopen("/dev/full", "wb");
    ASSERT_NE(f, nullptr);
    // Without buffering the failure reaches png_write_rgb itself; a short image could otherwise
    // sit in the buffer until fclose.
    std::setvbuf(f, nullptr, _IONBF, 0);
    const uint8_t rgb[3] = {1, 2, 3};
    EXPECT_FALSE(png_write_rgb(f, rgb, 1, 1));
    std::fclose(f);
}

} // namespace
