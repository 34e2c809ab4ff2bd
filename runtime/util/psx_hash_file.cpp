#include "util/psx_hash_file.h"

#include "util/psx_hash.h"
#include "util/util_regular_file.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

constexpr size_t kBlockBytes = size_t{1} << 20;

} // namespace

int psx_sha256_file(const std::filesystem::path& file, uint8_t out[32]) {
    uint64_t size = 0;
    const char* kind = nullptr;
    const UtilFile in = util_open_regular_file(file, &size, &kind);
    if (!in) return kind != nullptr ? kPsxSha256FileNotRegular : kPsxSha256FileCannotOpen;
    std::vector<uint8_t> block(kBlockBytes);
    PsxSha256Ctx ctx;
    psx_sha256_init(&ctx);
    // The size found on opening is the whole file: one that grows meanwhile is not read on for
    // ever, and one that shrinks is a failed read.
    for (uint64_t left = size; left > 0;) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(left, block.size()));
        if (std::fread(block.data(), 1, want, in.get()) != want) return kPsxSha256FileReadFailed;
        psx_sha256_update(&ctx, block.data(), want);
        left -= want;
    }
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
