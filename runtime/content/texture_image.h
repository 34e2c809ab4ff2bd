// The one gate through which replacement image files (untrusted bytes from texture packs) become
// RGBA pixels: the format is told from the first bytes, the header is read without decoding, fixed
// limits and the caller's decoded-size budget are enforced, and only then are pixels decoded.
// PNG and JPEG go through stb_image, WebP through libwebp. Nothing throws; every refusal is one
// short message.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum TextureImageFormat : uint32_t {
    kTextureImagePng = 0,
    kTextureImageJpeg = 1,
    kTextureImageWebp = 2,
};

struct TextureImageProbe {
    uint32_t width = 0;
    uint32_t height = 0;
    uint32_t format = 0;
};

// RGBA, 8 bits per channel, rows top to bottom, stride width * 4.
struct DecodedTextureImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> pixels;
};

// Largest encoded file accepted, and the decoded-size cap every budget stays under.
inline constexpr uint64_t kTextureImageMaxBytes = 64ull * 1024 * 1024;

// Reads the header only. The record is zeroed and the error emptied first; on failure the record
// stays zero and `error` holds the message.
bool texture_image_probe(const uint8_t* data, size_t size, uint64_t decoded_budget,
                         TextureImageProbe* probe, std::string* error);

// Probes, then decodes to RGBA. The image is reset first (storage released); on failure it stays
// reset and `error` holds the message.
bool texture_image_decode(const uint8_t* data, size_t size, uint64_t decoded_budget,
                          DecodedTextureImage* image, std::string* error);
