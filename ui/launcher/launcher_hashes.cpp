/*
 * Passes buffers to the shared hash routines under the launcher's names and turns digests into
 * hexadecimal text.
 */
#include "launcher/launcher_hashes.h"

#include "util/psx_hash.h"
#include "util/psx_sha1.h"

uint32_t recompui_crc32_compute(const uint8_t* data, size_t len) {
    return crc32_compute(data, len);
}

void recompui_sha256_compute(const uint8_t* data, size_t len, uint8_t out[32]) {
    psx_sha256_compute(data, len, out);
}

void recompui_sha1_compute(const uint8_t* data, size_t len, uint8_t out[20]) {
    psx_sha1_compute(data, len, out);
}

void launcher_hex_lower(const uint8_t* bytes, size_t n, char* out) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < n; ++i) {
        // The high nibble comes first, so the byte 0x0F is written as "0f".
        out[i * 2] = kDigits[bytes[i] >> 4];
        out[i * 2 + 1] = kDigits[bytes[i] & 0xF];
    }
    // `out` therefore needs 2 * n + 1 bytes, 41 for a SHA-1.
    out[n * 2] = '\0';
}

void recompui_sha1_hex(const uint8_t digest[20], char out[41]) {
    launcher_hex_lower(digest, kPsxSha1Bytes, out);
}
