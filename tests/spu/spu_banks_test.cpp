// Mod sample banks and private voices.
#include "psx/spu/spu.h"
#include "psx/spu/spu_banks.h"
#include "psx/spu/spu_debug.h"
#include "psx/spu/spu_rings.h"
#include "psx/spu/spu_snapshot.h"
#include "spu_test_util.h"

#include <gtest/gtest.h>

using namespace spu_test;

TEST(SpuBanks, RegistrationRules) {
    reset();
    const std::vector<uint8_t> a = constant_block(0x00, 0x03, 0x5);
    const std::vector<uint8_t> b = constant_block(0x00, 0x03, 0x6);
    // An index keeps its first data: repeating the same bytes succeeds, other bytes under the same
    // index are refused.
    EXPECT_EQ(spu_register_sample_bank(5, a.data(), 16), 1);
    EXPECT_EQ(spu_register_sample_bank(5, a.data(), 16), 1);
    EXPECT_EQ(spu_register_sample_bank(5, b.data(), 16), 0);
    std::vector<uint8_t> big(0x80010);
    struct Case {
        int index;
        const void* data;
        uint32_t length;
    };
    // Each case breaks one rule: a length that is not a multiple of 16, one above 0x80000, index
    // 0, index 32, null data, zero length. Registering index 6 afterwards shows that the refusals
    // left it free.
    for (const Case c : {Case{6, a.data(), 8}, Case{6, big.data(), 0x80010}, Case{0, a.data(), 16},
                         Case{32, a.data(), 16}, Case{6, nullptr, 16}, Case{6, a.data(), 0}})
        EXPECT_EQ(spu_register_sample_bank(c.index, c.data, c.length), 0)
            << c.index << " " << c.length;
    EXPECT_EQ(spu_register_sample_bank(6, big.data(), 0x80000), 1);

    // Bank 0 can be bound without being registered; bank 7 cannot, and 24 is one past the last
    // voice.
    EXPECT_EQ(spu_bind_next_voice_bank(3, 0), 1);
    EXPECT_EQ(spu_bind_next_voice_bank(3, 5), 1);
    EXPECT_EQ(spu_bind_next_voice_bank(3, 7), 0);
    EXPECT_EQ(spu_bind_next_voice_bank(24, 5), 0);

    // spu_init drops the registrations, so bank 5 can no longer be bound and its index takes the
    // bytes it refused before.
    const uint32_t epoch = spu_sample_bank_epoch();
    spu_init();
    EXPECT_NE(spu_sample_bank_epoch(), epoch);
    EXPECT_NE(spu_sample_bank_epoch(), 0u);
    EXPECT_EQ(spu_bind_next_voice_bank(3, 5), 0);
    EXPECT_EQ(spu_register_sample_bank(5, b.data(), 16), 1);
}

TEST(SpuBanks, PrivateVoicePlaysItsBankAndStops) {
    reset();
    std::vector<uint8_t> data;
    for (int i = 0; i < 4; ++i) {
        const std::vector<uint8_t> blk = constant_block(0x00, i == 3 ? 0x03 : 0x00, 0x4);
        data.insert(data.end(), blk.begin(), blk.end());
    }
    ASSERT_EQ(spu_register_sample_bank(2, data.data(), static_cast<uint32_t>(data.size())), 1);
    spu_write(kMainVolL, 0x3FFF);
    spu_write(kMainVolR, 0x3FFF);
    spu_write(kCtrl, 0x8000);
    EXPECT_EQ(spu_snapshot_bytes(), 3316u);
    // Same order as a voice's hardware registers, entry i at offset 2 * i: volumes, pitch 0x1000,
    // start, envelope.
    const uint16_t regs[8] = {0x3FFF, 0x3FFF, 0x1000, 0, 0x000F, 0x1FC0, 0, 0};
    EXPECT_EQ(spu_private_voice_play(24, 2, regs, 0), 0);
    EXPECT_EQ(spu_private_voice_play(0, 2, regs, 4), 0);
    EXPECT_EQ(spu_private_voice_play(0, 9, regs, 0), 0);
    EXPECT_EQ(spu_private_voice_play(0, 2, nullptr, 0), 0);
    EXPECT_EQ(spu_private_voice_play(7, 2, regs, 0), 1);
    EXPECT_EQ(spu_private_voice_active(), 1u << 7);
    EXPECT_EQ(spu_snapshot_bytes(), 6460u);
    // Flushing first makes the popped frames the 20 rendered here; out[38] is the left sample of
    // the last one.
    spu_output_flush();
    advance(768 * 20);
    spu_catch_up();
    std::vector<int16_t> out(40);
    spu_output_pop(out.data(), 20);
    EXPECT_GT(out[38], 0);
    // Private voices never touch the hardware end flags.
    EXPECT_EQ(spu_read(0x1F801D9C), 0);
    // The stop is checked after four more frames, not at once. Voice 7 still takes a volume
    // afterwards; only index 24 is refused.
    spu_private_voice_stop(1u << 7);
    advance(768 * 4);
    spu_catch_up();
    EXPECT_EQ(spu_private_voice_active(), 0u);
    EXPECT_EQ(spu_private_voice_volume(24, 0, 0), 0);
    EXPECT_EQ(spu_private_voice_volume(7, 0x100, 0x100), 1);
}

TEST(SpuBanks, BoundBankIsReadAtTheNextKeyOnOnly) {
    reset();
    const std::vector<uint8_t> blk = constant_block(0x00, 0x02, 0x3);
    ASSERT_EQ(spu_register_sample_bank(4, blk.data(), 16), 1);
    spu_write(kCtrl, 0x8000);
    spu_write(voice_reg(0, 4), 0x1000);
    spu_write(voice_reg(0, 8), 0x000F);
    ASSERT_EQ(spu_bind_next_voice_bank(0, 4), 1);
    spu_write(kKonLo, 1);
    // No start address is written, so address 0x10 is one 16-byte block on from the bank's
    // beginning.
    advance(768 * 3);
    spu_catch_up();
    SpuVoiceDebugState s;
    spu_get_voice_state(0, &s);
    EXPECT_EQ(s.address, 0x10u); // inside the bank
    std::vector<uint8_t> snap(spu_snapshot_bytes());
    spu_snapshot_write(snap.data());
    uint32_t bank, next_bank;
    // Byte offsets into the snapshot layout, to be kept in step with it. Key-on moved bank 4 from
    // the pending field to the current one.
    std::memcpy(&bank, snap.data() + 512 + 12, 4);
    std::memcpy(&next_bank, snap.data() + 512 + 16, 4);
    EXPECT_EQ(bank, 4u);
    EXPECT_EQ(next_bank, 0u);
}
