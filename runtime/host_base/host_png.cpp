/*
 * Writes 8-bit RGB or RGBA pixels as a PNG without compressing them. The rows are gathered into
 * one buffer, wrapped in a zlib stream of stored blocks and sent out as a single IDAT chunk
 * between IHDR and IEND. Memory use is thus about twice the image size.
 */
#include "host_base/host_png.h"

#include "util/psx_hash.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
constexpr uint8_t kZlibHeader[2] = {0x78, 0x01};
constexpr uint64_t kStoredBlockMax = 65535;
constexpr uint32_t kAdlerModulus = 65521;
constexpr uint8_t kBitDepth = 8;
constexpr uint8_t kColourRgb = 2;
constexpr uint8_t kColourRgba = 6;
constexpr int kRgbChannels = 3;
constexpr int kRgbaChannels = 4;
// Bytes summed before the Adler-32 sums must be reduced (the sums cannot overflow 32 bits).
constexpr size_t kAdlerRun = 5552;
// One flag byte, two length bytes and two bytes of the length's complement.
constexpr size_t kStoredBlockHeader = 5;
constexpr size_t kAdlerBytes = 4;

void put_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint32_t adler32(const std::vector<uint8_t>& data) {
    uint32_t a = 1, b = 0;
    for (size_t at = 0; at < data.size(); at += kAdlerRun) {
        const size_t end = std::min(data.size(), at + kAdlerRun);
        for (size_t i = at; i < end; ++i) {
            a += data[i];
            b += a;
        }
        // Reducing once per run instead of per byte gives the same sums with far fewer divisions.
        a %= kAdlerModulus;
        b %= kAdlerModulus;
    }
    return (b << 16) | a;
}

} // namespace

// `type` must supply four characters, and the length must fit 32 bits. Write errors are not
// reported here; they stay in the stream's error flag, which write_png checks at the end.
void png_chunk(std::FILE* file, const char* type, const uint8_t* data, uint64_t length) {
    uint8_t head[8];
    put_be32(head, static_cast<uint32_t>(length));
    std::copy(type, type + 4, head + 4);
    std::fwrite(head, 1, sizeof head, file);
    if (length > 0) std::fwrite(data, 1, length, file);
    // The checksum covers the type and the data but not the length field, and is inverted when
    // written.
    uint32_t crc = crc32_update(0xFFFFFFFFu, type, 4);
    if (length > 0) crc = crc32_update(crc, data, length);
    uint8_t tail[4];
    put_be32(tail, ~crc);
    std::fwrite(tail, 1, sizeof tail, file);
}

namespace {

bool write_png(std::FILE* file, const uint8_t* pixels, int width, int height, int channels) {
    // Each row gains a leading filter byte: a 2x2 RGB image has 7-byte rows and 14 bytes in all.
    const size_t row = 1 + static_cast<size_t>(width) * channels;
    std::vector<uint8_t> image(row * static_cast<size_t>(height));
    for (int y = 0; y < height; ++y) {
        image[y * row] = 0; // filter: none
        std::copy_n(pixels + static_cast<size_t>(y) * (row - 1), row - 1, &image[y * row + 1]);
    }
    // Rounded up: 100,000 bytes need two blocks, of 65,535 and 34,465 bytes.
    const size_t blocks = (image.size() + kStoredBlockMax - 1) / kStoredBlockMax;
    std::vector<uint8_t> z;
    z.reserve(sizeof kZlibHeader + blocks * kStoredBlockHeader + image.size() + kAdlerBytes);
    z.insert(z.end(), kZlibHeader, kZlibHeader + sizeof kZlibHeader);
    for (size_t at = 0; at < image.size(); at += kStoredBlockMax) {
        const auto len =
            static_cast<uint16_t>(std::min<size_t>(kStoredBlockMax, image.size() - at));
        const auto nlen = static_cast<uint16_t>(~len);
        const bool last = at + len >= image.size();
        z.push_back(last ? 1 : 0);
        // Stored block lengths go low byte first, unlike the big-endian PNG fields. For 34,465
        // (0x86A1) the four bytes are A1 86 5E 79.
        z.push_back(static_cast<uint8_t>(len));
        z.push_back(static_cast<uint8_t>(len >> 8));
        z.push_back(static_cast<uint8_t>(nlen));
        z.push_back(static_cast<uint8_t>(nlen >> 8));
        z.insert(z.end(), image.begin() + static_cast<ptrdiff_t>(at),
                 image.begin() + static_cast<ptrdiff_t>(at + len));
    }
    uint8_t adler[kAdlerBytes];
    // Taken over the unwrapped rows, not over the block headers.
    put_be32(adler, adler32(image));
    z.insert(z.end(), adler, adler + kAdlerBytes);

    // The last three bytes stay 0: the standard compression and filter methods, and no
    // interlacing.
    uint8_t ihdr[13] = {};
    put_be32(ihdr, static_cast<uint32_t>(width));
    put_be32(ihdr + 4, static_cast<uint32_t>(height));
    ihdr[8] = kBitDepth;
    ihdr[9] = channels == kRgbaChannels ? kColourRgba : kColourRgb;
    std::fwrite(kSignature, 1, sizeof kSignature, file);
    png_chunk(file, "IHDR", ihdr, sizeof ihdr);
    png_chunk(file, "IDAT", z.data(), z.size());
    png_chunk(file, "IEND", nullptr, 0);
    // Data may still sit in the stream's buffer, so the caller must also check its flush or close.
    return std::ferror(file) == 0;
}

} // namespace

bool png_write_rgb(std::FILE* file, const uint8_t* rgb, int width, int height) {
    return png_write_channels(file, rgb, width, height, kRgbChannels);
}

bool png_write_channels(std::FILE* file, const uint8_t* pixels, int width, int height,
                        int channels) {
    if (file == nullptr || pixels == nullptr || width <= 0 || height <= 0 ||
        (channels != kRgbChannels && channels != kRgbaChannels))
        return false;
    try {
        return write_png(file, pixels, width, height, channels);
    } catch (const std::bad_alloc&) {
        // The buffers are allocated before the first write, so running out of memory there leaves
        // the file untouched.
        return false;
    }
}
