// The program's PNG writer: 8-bit RGB images in one IDAT chunk holding a zlib stream of stored
// (uncompressed) deflate blocks, so no compression library is needed (about 3 bytes a pixel).
#pragma once

#include <cstdint>
#include <cstdio>

// Writes one chunk: big-endian length, type, data and the CRC-32 of type and data.
void png_chunk(std::FILE* file, const char* type, const uint8_t* data, uint64_t length);
// Writes a whole PNG of `width` × `height` tightly packed RGB bytes; false on a stream error
// (the file stays open; the caller closes it).
bool png_write_rgb(std::FILE* file, const uint8_t* rgb, int width, int height);
