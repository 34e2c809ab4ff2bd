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

void recompui_sha1_hex(const uint8_t digest[20], char out[41]) {
    static constexpr char kDigits[] = "0123456789abcdef";
    for (size_t i = 0; i < kPsxSha1Bytes; ++i) {
        out[i * 2] = kDigits[digest[i] >> 4];
        out[i * 2 + 1] = kDigits[digest[i] & 0xF];
    }
    out[kPsxSha1Bytes * 2] = '\0';
}
