// The program's PNG writer: 8-bit RGB or RGBA images in one IDAT chunk holding a zlib stream of
// stored (uncompressed) deflate blocks, so no compression library is needed (about 3 or 4 bytes a
// pixel).
#pragma once

#include <cstdint>
#include <cstdio>

// Writes one chunk: big-endian length, type, data and the CRC-32 of type and data.
void png_chunk(std::FILE* file, const char* type, const uint8_t* data, uint64_t length);
// Writes a whole PNG of `width` × `height` tightly packed RGB bytes; false on a stream error
// (the file stays open; the caller closes it).
bool png_write_rgb(std::FILE* file, const uint8_t* rgb, int width, int height);
// The same for `channels` 3 (RGB, colour type 2) or 4 (RGBA, colour type 6) bytes a pixel; false
// also for another channel count or when the buffers cannot be allocated.
bool png_write_channels(std::FILE* file, const uint8_t* pixels, int width, int height,
                        int channels);
