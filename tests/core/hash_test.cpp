#include "util/psx_hash.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

std::vector<uint8_t> pattern(size_t n) {
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + 3);
    return v;
}

std::string hex(const uint8_t* d, size_t n) {
    static const char* k = "0123456789abcdef";
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        s += k[d[i] >> 4];
        s += k[d[i] & 15];
    }
    return s;
}

TEST(Crc32, StandardCheckValues) {
    EXPECT_EQ(crc32_compute("123456789", 9), 0xCBF43926u);
    EXPECT_EQ(crc32_compute(nullptr, 0), 0u);
    auto data = pattern(1000);
    EXPECT_EQ(crc32_compute(data.data(), data.size()), 0x17bc2a46u);
}

TEST(Crc32, PiecewiseUpdateMatchesOneCall) {
    auto data = pattern(1000);
    for (size_t piece : {1u, 3u, 7u, 8u, 13u}) {
        uint32_t reg = 0xFFFFFFFFu;
        for (size_t at = 0; at < data.size(); at += piece)
            reg = crc32_update(reg, data.data() + at, std::min(piece, data.size() - at));
        EXPECT_EQ(~reg, crc32_compute(data.data(), data.size())) << "piece " << piece;
    }
}

// Long buffers take a faster path than short ones; every length around its block sizes, at every
// alignment and from any register, gives the remainder the polynomial defines bit by bit.
TEST(Crc32, LongBuffersMatchTheBitwiseRemainder) {
    const auto bitwise = [](uint32_t reg, const uint8_t* p, size_t n) {
        for (size_t i = 0; i < n; ++i) {
            reg ^= p[i];
            for (int k = 0; k < 8; ++k)
                reg = (reg & 1) ? 0xEDB88320u ^ (reg >> 1) : reg >> 1;
        }
        return reg;
    };
    std::vector<uint8_t> data(4096 + 64);
    uint32_t seed = 0x12345678u;
    for (uint8_t& b : data) {
        seed = seed * 1664525u + 1013904223u;
        b = uint8_t(seed >> 24);
    }
    for (const size_t offset : {size_t{0}, size_t{1}, size_t{7}, size_t{13}})
        for (size_t n = 0; n <= 300; ++n)
            for (const uint32_t reg : {0xFFFFFFFFu, 0u, 0x9E3779B9u})
                ASSERT_EQ(crc32_update(reg, data.data() + offset, n),
                          bitwise(reg, data.data() + offset, n))
                    << "offset " << offset << ", " << n << " bytes from " << reg;
    for (const size_t n : {size_t{1023}, size_t{1024}, size_t{4096}, size_t{4096 + 63}})
        EXPECT_EQ(crc32_update(0xFFFFFFFFu, data.data(), n), bitwise(0xFFFFFFFFu, data.data(), n))
            << n << " bytes";
}

TEST(Sha256, KnownDigestsAcrossPaddingBoundaries) {
    struct Case {
        size_t size;
        const char* digest;
    };
    const Case cases[] = {
        {0, "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {3, "6ab0dba1f4f1dfbb37b4f9eeb092c09fca4900ad32bdcd147d8dde35d6c87c35"},
        {55, "e7313d333c272e639f790978283f9eb392e843d0f29b7016828bb1daa4aac70b"},
        {56, "4324d65f3c103567f5589c710bc08f8523f929a9272e3af36fc968e52abc6c27"},
        {63, "81c80242132f230c3bd41b3e63bbcff16107339549214a99614ff26664625055"},
        {64, "39e3d7b6b5d075d37d053ad89b24b41bef4f3c29760c84447cab3f3be1882241"},
        {65, "aacca6ff74fdbb296d165a45cecfa04e5127bc008770fbbdd48006f2d2fae95e"},
        {1000, "1e9bc38cbf860b9ec31918b065f9b52476c549a782e0e7990bed8ce3868d2371"},
    };
    for (const Case& c : cases) {
        auto data = pattern(c.size);
        uint8_t out[32];
        psx_sha256_compute(data.data(), data.size(), out);
        EXPECT_EQ(hex(out, 32), c.digest) << "size " << c.size;
    }
    uint8_t out[32];
    psx_sha256_compute("abc", 3, out);
    EXPECT_EQ(hex(out, 32), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(Sha256, AnySplitGivesTheSameDigest) {
    auto data = pattern(1000);
    uint8_t whole[32];
    psx_sha256_compute(data.data(), data.size(), whole);
    for (size_t piece : {1u, 63u, 64u, 65u, 129u}) {
        PsxSha256Ctx ctx;
        psx_sha256_init(&ctx);
        for (size_t at = 0; at < data.size(); at += piece)
            psx_sha256_update(&ctx, data.data() + at, std::min(piece, data.size() - at));
        uint8_t out[32];
        psx_sha256_final(&ctx, out);
        EXPECT_EQ(hex(out, 32), hex(whole, 32)) << "piece " << piece;
        // Finalising does not disturb the context: a second final agrees.
        psx_sha256_final(&ctx, out);
        EXPECT_EQ(hex(out, 32), hex(whole, 32));
    }
}

} // namespace
