// The SHA-256 of a whole file, read in large blocks, and a digest written as text.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

enum PsxSha256FileResult : int {
    kPsxSha256FileOk = 0,
    kPsxSha256FileCannotOpen = 1,
    kPsxSha256FileReadFailed = 2,
    kPsxSha256FileNotRegular = 3,
};

// 0 with the digest in `out`; 1 when the file cannot be opened; 2 when reading fails part-way;
// 3 when the path names something other than a regular file (a folder, a named pipe, a device),
// which is refused before any read. Exactly the bytes the file holds when it is opened are read.
// `out` is written only on success.
int psx_sha256_file(const std::filesystem::path& file, uint8_t out[32]);

// The 32 digest bytes as 64 lower-case hexadecimal digits, in byte order.
std::string psx_sha256_hex(const uint8_t digest[32]);
