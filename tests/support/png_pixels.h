// Reads the PNG files the program writes (stored deflate blocks, no compression) in tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace fenwarp_test {

inline uint32_t png_be32(const std::vector<uint8_t>& png, size_t at) {
    return static_cast<uint32_t>(png[at]) << 24 | static_cast<uint32_t>(png[at + 1]) << 16 |
           static_cast<uint32_t>(png[at + 2]) << 8 | png[at + 3];
}

// The width and height of the header; 0 x 0 when the file is too short to hold one.
inline void png_size(const std::vector<uint8_t>& png, uint32_t* w, uint32_t* h) {
    constexpr size_t kHeaderEnd = 24;
    *w = *h = 0;
    if (png.size() < kHeaderEnd) return;
    *w = png_be32(png, 16);
    *h = png_be32(png, 20);
}

// The RGB pixel (x, y) of a PNG of stored deflate blocks, as the program writes them.
inline std::vector<uint8_t> png_pixel(const std::vector<uint8_t>& png, int x, int y) {
    constexpr size_t kSignature = 8, kChunkOverhead = 12, kZlibHeader = 2, kBlockHeader = 5;
    uint32_t width = 0;
    std::vector<uint8_t> zlib, raw;
    for (size_t at = kSignature; at + kChunkOverhead <= png.size();) {
        const uint32_t n = png_be32(png, at);
        const std::string type(png.begin() + static_cast<std::ptrdiff_t>(at + 4),
                               png.begin() + static_cast<std::ptrdiff_t>(at + 8));
        if (type == "IHDR") width = png_be32(png, at + 8);
        if (type == "IDAT")
            zlib.insert(zlib.end(), png.begin() + static_cast<std::ptrdiff_t>(at + 8),
                        png.begin() + static_cast<std::ptrdiff_t>(at + 8 + n));
        at += kChunkOverhead + n;
    }
    for (size_t at = kZlibHeader; at + kBlockHeader <= zlib.size();) {
        const size_t len = zlib[at + 1] | static_cast<size_t>(zlib[at + 2]) << 8;
        const bool last = zlib[at] & 1;
        raw.insert(raw.end(), zlib.begin() + static_cast<std::ptrdiff_t>(at + kBlockHeader),
                   zlib.begin() + static_cast<std::ptrdiff_t>(at + kBlockHeader + len));
        at += kBlockHeader + len;
        if (last) break;
    }
    const size_t at = static_cast<size_t>(y) * (width * 3 + 1) + 1 + static_cast<size_t>(x) * 3;
    if (at + 3 > raw.size()) return {};
    return {raw[at], raw[at + 1], raw[at + 2]};
}

} // namespace fenwarp_test
