/*
 * Builds image files in memory for the content tests. PNG and JPEG bytes come from
 * stb_image_write, which hands its output to a callback that appends to a vector; WebP bytes come
 * from libwebp's own buffer, copied and then freed. The two header-only builders write their bytes
 * by hand through the big-endian (PNG) and little-endian (RIFF) helpers. A failing encoder throws
 * instead of returning an empty file.
 */
#include "content/content_fixtures.h"

#include "util/psx_hash.h"

#include <cstdlib>
#include <stdexcept>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STB_IMAGE_WRITE_STATIC
#include <stb/stb_image_write.h>
#include <webp/encode.h>

namespace content_test {

namespace {

constexpr int kChannels = 4;
constexpr int kJpegQuality = 90;
constexpr float kWebpQuality = 90.0f;

void append(std::vector<uint8_t>& out, const void* data, int size) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    out.insert(out.end(), bytes, bytes + size);
}

// stb passes the context back unchanged, so it must be the address of a byte vector. A writer may
// deliver its output in several pieces, which is why each one is appended.
void sink(void* context, void* data, int size) {
    append(*static_cast<std::vector<uint8_t>*>(context), data, size);
}

std::vector<uint8_t> pattern(int width, int height) {
    std::vector<uint8_t> rgba(static_cast<size_t>(width) * height * kChannels);
    // Byte i is 7i mod 256, so the first pixel is 0, 7, 14, 21 and alpha varies too. The bytes
    // repeat after 256, which is 64 pixels.
    for (size_t i = 0; i < rgba.size(); ++i)
        rgba[i] = static_cast<uint8_t>(i * 7);
    return rgba;
}

void put_be32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void put_le32(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 32; shift += 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

void put_le24(std::vector<uint8_t>& out, uint32_t v) {
    for (int shift = 0; shift < 24; shift += 8)
        out.push_back(static_cast<uint8_t>(v >> shift));
}

std::vector<uint8_t> png_of(int width, int height, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> out;
    if (!stbi_write_png_to_func(sink, &out, width, height, kChannels, rgba.data(),
                                width * kChannels))
        throw std::runtime_error("PNG fixture");
    return out;
}

} // namespace

std::vector<uint8_t> png_image(int width, int height) {
    return png_of(width, height, pattern(width, height));
}

std::vector<uint8_t> png_colour(int width, int height, const uint8_t rgba[4]) {
    std::vector<uint8_t> pixels(static_cast<size_t>(width) * height * kChannels);
    for (size_t i = 0; i < pixels.size(); ++i)
        pixels[i] = rgba[i % kChannels];
    return png_of(width, height, pixels);
}

std::vector<uint8_t> png_rgba(int width, int height, const std::vector<uint8_t>& rgba) {
    // stb reads width * height * 4 bytes without knowing the vector's size, so a short vector
    // would be read past its end.
    if (rgba.size() != static_cast<size_t>(width) * height * kChannels)
        throw std::invalid_argument("PNG fixture size");
    return png_of(width, height, rgba);
}

std::vector<uint8_t> jpeg_image(int width, int height) {
    std::vector<uint8_t> out;
    const std::vector<uint8_t> rgba = pattern(width, height);
    if (!stbi_write_jpg_to_func(sink, &out, width, height, kChannels, rgba.data(), kJpegQuality))
        throw std::runtime_error("JPEG fixture");
    return out;
}

std::vector<uint8_t> webp_image(int width, int height) {
    const std::vector<uint8_t> rgba = pattern(width, height);
    uint8_t* encoded = nullptr;
    const size_t size =
        WebPEncodeRGBA(rgba.data(), width, height, width * kChannels, kWebpQuality, &encoded);
    // libwebp reports failure as size 0; on success the buffer belongs to the caller until
    // WebPFree.
    if (size == 0) throw std::runtime_error("WebP fixture");
    std::vector<uint8_t> out(encoded, encoded + size);
    WebPFree(encoded);
    return out;
}

std::vector<uint8_t> png_header_only(uint32_t width, uint32_t height) {
    std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    // A PNG chunk's CRC covers its type and data but not its length. The chunk is therefore built
    // apart, and 13 counts only the data: 17 bytes less the 4 of the type.
    std::vector<uint8_t> chunk = {'I', 'H', 'D', 'R'};
    put_be32(chunk, width);
    put_be32(chunk, height);
    chunk.insert(chunk.end(), {8, 6, 0, 0, 0}); // 8-bit RGBA, no interlace
    put_be32(out, 13);
    out.insert(out.end(), chunk.begin(), chunk.end());
    put_be32(out, crc32_compute(chunk.data(), chunk.size()));
    return out;
}

std::vector<uint8_t> animated_webp_header() {
    constexpr uint32_t kVp8xPayload = 10;
    constexpr uint8_t kAnimationFlag = 0x02;
    constexpr uint32_t kCanvasSide = 16;
    std::vector<uint8_t> out = {'R', 'I', 'F', 'F'};
    // A RIFF size counts what follows the size field: 4 for "WEBP", 8 for the chunk header and 10
    // of payload give 22, in a file of 30 bytes.
    put_le32(out, 4 + 8 + kVp8xPayload);
    out.insert(out.end(), {'W', 'E', 'B', 'P', 'V', 'P', '8', 'X'});
    put_le32(out, kVp8xPayload);
    out.insert(out.end(), {kAnimationFlag, 0, 0, 0});
    // VP8X stores each canvas side less one in 24 bits, so 16 is written as 15.
    put_le24(out, kCanvasSide - 1);
    put_le24(out, kCanvasSide - 1);
    return out;
}

} // namespace content_test
