// The launcher's content hashes of a buffer in memory: CRC-32, SHA-256 and SHA-1 (with its
// lower-case hexadecimal form), used to recognise game images. A whole file's SHA-256 is
// psx_sha256_file (util/psx_hash_file.h).
#pragma once

#include <cstddef>
#include <cstdint>

// The CRC-32 of the bytes; 0 for none.
uint32_t recompui_crc32_compute(const uint8_t* data, size_t len);
void recompui_sha256_compute(const uint8_t* data, size_t len, uint8_t out[32]);
void recompui_sha1_compute(const uint8_t* data, size_t len, uint8_t out[20]);
// The 2 * n lower-case hexadecimal digits of the bytes and a NUL.
void launcher_hex_lower(const uint8_t* bytes, size_t n, char* out);
// The 40 lower-case hexadecimal digits of a SHA-1 digest and a NUL.
void recompui_sha1_hex(const uint8_t digest[20], char out[41]);
