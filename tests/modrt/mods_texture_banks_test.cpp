// Mod texture banks: the bank store's rules, texture-packet memory and the packet decoding that
// the GPU command path relies on.
#include "mods/api/mod_texture_banks.h"
#include "psx/core/psx_mod_arenas.h"
#include "psx_mod_plugin.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

namespace {

// The word that must stand at byte 36 of a packet before its precision block is read.
constexpr uint32_t kPrecisionTag = 0x48545031;

// Banks and packet memory are shared by the process, so both are reset before and after each test.
class Banks : public testing::Test {
  protected:
    void SetUp() override {
        ASSERT_EQ(mod_texture_banks_reset_session(), 1);
        ASSERT_EQ(psx_mod_memory_reset_session(), 1);
    }
    void TearDown() override {
        mod_texture_banks_reset_session();
        psx_mod_memory_reset_session();
    }
};

TEST_F(Banks, DefineRules) {
    std::vector<uint16_t> texels(64 * 64, 0x1234);
    EXPECT_EQ(psx_mod_define_texture_bank(5, 64, 64, texels.data()), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(5, 64, 64, texels.data()), 1) << "identical again";
    std::vector<uint16_t> other = texels;
    other[100] = 0x4321;
    EXPECT_EQ(psx_mod_define_texture_bank(5, 64, 64, other.data()), 0);
    // 32 x 128 is 4,096 texels, as many as 64 x 64, so only the shape differs and that is enough
    // to refuse it.
    EXPECT_EQ(psx_mod_define_texture_bank(5, 32, 128, texels.data()), 0) << "another size";
    int w = 0, h = 0;
    // Texel 100 is the one in which the refused definition differed.
    const uint16_t* kept = mod_texture_bank_pixels(5, &w, &h);
    ASSERT_NE(kept, nullptr);
    EXPECT_EQ(kept[100], 0x1234) << "the first content stays";
    EXPECT_EQ(w, 64);
    EXPECT_EQ(h, 64);

    // Only the low 16 bits of a key choose the bank, and bank 0 cannot be defined. 65,536 comes
    // down to 0, 65,537 to 1.
    EXPECT_EQ(psx_mod_define_texture_bank(65536, 1, 1, texels.data()), 0) << "low 16 bits 0";
    EXPECT_EQ(psx_mod_define_texture_bank(65537, 1, 1, texels.data()), 1);
    EXPECT_NE(mod_texture_bank_pixels(1, &w, &h), nullptr) << "65537 is bank 1";
    // Each pair breaks one limit: the width must be 1 to 1,024 and the height 1 to 512.
    for (auto [width, height] : {std::pair{0u, 1u}, {1u, 0u}, {1025u, 1u}, {1u, 513u}})
        EXPECT_EQ(psx_mod_define_texture_bank(9, width, height, texels.data()), 0);
    EXPECT_EQ(psx_mod_define_texture_bank(9, 1, 1, nullptr), 0);
}

TEST_F(Banks, TheByteCapAndForgetRanges) {
    // 1,024 x 512 texels of two bytes make 1 MiB, so 256 such banks reach the cap exactly.
    std::vector<uint16_t> full(1024 * 512, 7);
    for (uint32_t id = 1; id <= 256; ++id)
        ASSERT_EQ(psx_mod_define_texture_bank(id, 1024, 512, full.data()), 1) << id;
    EXPECT_EQ(psx_mod_define_texture_bank(257, 1024, 512, full.data()), 0) << "256 MiB in all";
    // A range must start at 1 or above, must not be empty and must end by 65,535; the last pair
    // would reach 65,536.
    for (auto [first, count] : {std::pair{0u, 1u}, {1u, 0u}, {65535u, 2u}})
        EXPECT_EQ(psx_mod_forget_texture_bank_range(first, count), 0) << first << "," << count;
    // Forgetting one bank frees 1 MiB, just what the refused bank needs.
    EXPECT_EQ(psx_mod_forget_texture_bank_range(256, 1), 1);
    EXPECT_EQ(psx_mod_define_texture_bank(257, 1024, 512, full.data()), 1) << "room again";
}

TEST_F(Banks, ResolverDefinesAMissingBankOnce) {
    // The resolver is a lambda without captures, so it can count only in a static. The assignment
    // below starts it at zero again if the test is repeated in one process.
    static int calls = 0;
    calls = 0;
    psx_mod_set_texture_bank_resolver([](uint32_t key, int*, int*) {
        ++calls;
        const uint16_t texel = 3;
        psx_mod_define_texture_bank(key, 1, 1, &texel);
    });
    int w = 0, h = 0;
    // The lookup misses, calls the resolver and finds the bank it defined. The second lookup finds
    // it directly, which keeps the count at 1.
    EXPECT_NE(mod_texture_bank_pixels(12, &w, &h), nullptr);
    EXPECT_NE(mod_texture_bank_pixels(12, &w, &h), nullptr);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(mod_texture_bank_pixels(0, &w, &h), nullptr);
}

// Batching needs the switch on, a bank other than 0, a second argument of 0 and one of the modes
// 0, 1 or 3.
TEST_F(Banks, Batching) {
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 0), 0) << "batching is off";
    psx_mod_set_texture_bank_batching(1);
    for (int mode : {0, 1, 3})
        EXPECT_EQ(mod_texture_bank_batchable(1, 0, mode), 1) << mode;
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, 2), 0);
    EXPECT_EQ(mod_texture_bank_batchable(1, 0, -1), 0);
    EXPECT_EQ(mod_texture_bank_batchable(1, 1, 0), 0);
    EXPECT_EQ(mod_texture_bank_batchable(0, 0, 0), 0);
}

// A packet naming bank 0x0203 (high byte 2, low byte 3).
const uint32_t kWords[9] = {0x34808080, 0, 0, 0x03000000, 0, 0, 0x02000000, 0, 0};

// Nine words take 36 bytes, and all of them must lie in the arena. In 64 bytes a packet at 28 ends
// at 64 and fits; one at 32 would end at 68.
TEST_F(Banks, PacketBankNeedsItsWholePacketInAnArena) {
    const uint32_t arena = psx_mod_alloc_texture_packet_memory(64, 4);
    ASSERT_NE(arena, 0u);
    EXPECT_EQ(mod_texture_packet_bank(arena, kWords, 9), 0x0203u);
    // The added bit changes only the memory segment, and the address must still be found in the
    // arena.
    EXPECT_EQ(mod_texture_packet_bank(arena | 0x20000000, kWords, 9), 0x0203u) << "any segment";
    EXPECT_EQ(mod_texture_packet_bank(arena + 28, kWords, 9), 0x0203u) << "ends at the end";
    EXPECT_EQ(mod_texture_packet_bank(arena + 32, kWords, 9), 0u) << "last word outside";
    EXPECT_EQ(mod_texture_packet_bank(arena, kWords, 8), 0u);
    EXPECT_EQ(mod_texture_packet_bank(arena, nullptr, 9), 0u);
    uint32_t other[9];
    std::memcpy(other, kWords, sizeof other);
    other[0] = 0x38808080;
    EXPECT_EQ(mod_texture_packet_bank(arena, other, 9), 0u) << "not a textured triangle";
    // 0x34 and 0x37 differ in the two low bits of the command byte, which do not matter here; 0x38
    // is another kind of command.
    other[0] = 0x37808080;
    EXPECT_EQ(mod_texture_packet_bank(arena, other, 9), 0x0203u);
    EXPECT_EQ(mod_texture_packet_bank(0x80100000, kWords, 9), 0u) << "ordinary RAM";
    EXPECT_EQ(psx_mod_alloc_texture_packet_memory(39, 4), 0u) << "below 40 bytes";
}

// Copies the float's bit pattern into a word, because packet memory is written word by word. A
// cast would convert the value instead.
uint32_t bits(float value) {
    uint32_t word = 0;
    std::memcpy(&word, &value, sizeof word);
    return word;
}

// The block starts at byte 36 with the tag, followed by three weights from 40 and six positions
// from 52, and ends at 76.
TEST_F(Banks, PrecisionBlocks) {
    const uint32_t packet = psx_mod_alloc_texture_packet_memory(80, 4);
    ASSERT_NE(packet, 0u);
    // Only weight 1 and position 4 vary. The others hold valid values, so a refusal comes from the
    // value under test.
    const auto write_block = [&](float weight, float position) {
        psx_mod_write_word(packet + 36, kPrecisionTag);
        for (uint32_t k = 0; k < 3; ++k)
            psx_mod_write_word(packet + 40 + 4 * k, bits(k == 1 ? weight : 0.5f));
        for (uint32_t k = 0; k < 6; ++k)
            psx_mod_write_word(packet + 52 + 4 * k, bits(k == 4 ? position : 10.0f));
    };
    float weights[3], positions[6];
    // Both values lie on the edge of their range and must still be accepted.
    write_block(1.0f, -2048.0f);
    ASSERT_EQ(mod_texture_packet_precision(packet, weights, positions), 1);
    EXPECT_EQ(weights[1], 1.0f);
    EXPECT_EQ(positions[4], -2048.0f);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Weights must be above 0 and at most 1, and positions may not go beyond 2,048. NaN fails
    // every ordered comparison, so it needs cases of its own.
    for (auto [weight, position] :
         {std::pair{0.0f, 1.0f}, {1.5f, 1.0f}, {nan, 1.0f}, {0.5f, 2048.5f}, {0.5f, nan}}) {
        write_block(weight, position);
        EXPECT_EQ(mod_texture_packet_precision(packet, weights, positions), 0)
            << weight << " " << position;
    }
    write_block(1.0f, 1.0f);
    // The values are valid again here, so the changed tag alone causes the refusal.
    psx_mod_write_word(packet + 36, kPrecisionTag + 1);
    EXPECT_EQ(mod_texture_packet_precision(packet, weights, positions), 0) << "no tag";
    const uint32_t small = psx_mod_alloc_texture_packet_memory(76, 4);
    EXPECT_EQ(mod_texture_packet_precision(small, weights, positions), 0) << "arena below 80";
}

} // namespace
