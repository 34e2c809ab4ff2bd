// The SHA-256 of a whole file, read in large blocks.
#pragma once

#include <cstdint>
#include <filesystem>

enum PsxSha256FileResult : int {
    kPsxSha256FileOk = 0,
    kPsxSha256FileCannotOpen = 1,
    kPsxSha256FileReadFailed = 2,
};

// 0 with the digest in `out`; 1 when the file cannot be opened; 2 when reading fails part-way.
// `out` is written only on success.
int psx_sha256_file(const std::filesystem::path& file, uint8_t out[32]);
