// Image fixtures made at test time: real PNG, JPEG and WebP files, header-only PNGs for the limit
// cases and a hand-made animated WebP header.
#pragma once

#include <cstdint>
#include <vector>

namespace content_test {

std::vector<uint8_t> png_image(int width, int height);
// A PNG of one RGBA colour.
std::vector<uint8_t> png_colour(int width, int height, const uint8_t rgba[4]);
// A PNG of the given RGBA pixels (rows top-down, four bytes each).
std::vector<uint8_t> png_rgba(int width, int height, const std::vector<uint8_t>& rgba);
std::vector<uint8_t> jpeg_image(int width, int height);
std::vector<uint8_t> webp_image(int width, int height);
// The PNG signature and an IHDR chunk only: enough for the header reader, nothing to decode.
std::vector<uint8_t> png_header_only(uint32_t width, uint32_t height);
// A RIFF/WEBP file whose VP8X header sets the animation flag.
std::vector<uint8_t> animated_webp_header();

} // namespace content_test
