// CRC-32 (reflected, polynomial 0xEDB88320, as zlib and PNG use it) and SHA-256 (FIPS 180-4).
// Plain functions on caller memory; no allocation, no state but the constant CRC tables.
#pragma once

#include <cstddef>
#include <cstdint>

// Continues a CRC-32 register over the data; no inversion on entry or exit.
uint32_t crc32_update(uint32_t crc, const void* data, size_t size);
// The standard CRC-32 of the data: ~crc32_update(0xFFFFFFFF, data, size).
uint32_t crc32_compute(const void* data, size_t size);

struct PsxSha256Ctx {
    uint32_t state[8];
    uint64_t total;
    uint8_t buffer[64];
    uint64_t buffered;
};

void psx_sha256_init(PsxSha256Ctx* ctx);
void psx_sha256_update(PsxSha256Ctx* ctx, const void* data, size_t size);
// Writes the digest; the context is not reset.
void psx_sha256_final(PsxSha256Ctx* ctx, uint8_t out[32]);
void psx_sha256_compute(const void* data, size_t size, uint8_t out[32]);
