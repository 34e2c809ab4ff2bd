#include "util/psx_hash_file.h"

#include "util/psx_hash.h"

#include <cstdio>
#include <memory>
#include <vector>

namespace {

constexpr size_t kBlockBytes = size_t{1} << 20;

} // namespace

int psx_sha256_file(const std::filesystem::path& file, uint8_t out[32]) {
    std::unique_ptr<FILE, int (*)(FILE*)> in(std::fopen(file.c_str(), "rb"), &std::fclose);
    if (!in) return kPsxSha256FileCannotOpen;
    std::vector<uint8_t> block(kBlockBytes);
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    size_t n = 0;
    while ((n = std::fread(block.data(), 1, block.size(), in.get())) > 0)
        psx_sha256_update(&ctx, block.data(), n);
    if (std::ferror(in.get())) return kPsxSha256FileReadFailed;
    psx_sha256_final(&ctx, out);
    return kPsxSha256FileOk;
}

std::string psx_sha256_hex(const uint8_t digest[32]) {
    static constexpr char kHex[] = "0123456789abcdef";
    constexpr size_t kDigestBytes = 32;
    std::string out;
    for (size_t i = 0; i < kDigestBytes; ++i) {
        out.push_back(kHex[digest[i] >> 4]);
        out.push_back(kHex[digest[i] & 15]);
    }
    return out;
}
