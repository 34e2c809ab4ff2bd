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
