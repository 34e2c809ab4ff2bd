// The SPU and CD input snapshot sections.
#include "psx/spu/spu.h"
#include "psx/spu/spu_banks.h"
#include "psx/spu/spu_debug.h"
#include "psx/spu/spu_rings.h"
#include "psx/spu/spu_snapshot.h"
#include "spu_test_util.h"
#include "util/psx_hash.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace spu_test;

namespace {

// Registers fill the first 512 bytes, followed by 24 voice records of 114 bytes. The two offsets
// below are relative to a voice record.
constexpr uint32_t kVoice0 = 512;
constexpr uint32_t kPositionOffset = 82;
constexpr uint32_t kPhaseOffset = 101;

std::vector<uint8_t> snapshot() {
    std::vector<uint8_t> s(spu_snapshot_bytes());
    spu_snapshot_write(s.data());
    return s;
}

// An SPU with some life in it: a voice playing, reverb, noise and sweeps.
void busy_spu() {
    reset();
    upload(0x1000, encode_adpcm(std::vector<int16_t>(56, 3000), true));
    spu_write(voice_reg(0, 0), 0x3FFF);
    spu_write(voice_reg(0, 2), 0x8040);
    spu_write(voice_reg(0, 4), 0x0C00);
    spu_write(voice_reg(0, 6), 0x1000 / 8);
    spu_write(voice_reg(0, 8), 0x000F);
    spu_write(kMainVolL, 0x3FFF);
    spu_write(kMainVolR, 0x3FFF);
    spu_write(kCtrl, 0xC080);
    spu_write(kKonLo, 1);
    // Stops 300 cycles into a frame, so the saved phase is not zero and a load that lost it would
    // be noticed.
    advance(768 * 100 + 300);
    spu_catch_up();
}

void put_u32(std::vector<uint8_t>& s, size_t at, uint32_t v) {
    // Copied bytewise because an offset into a section need not be aligned for a 32-bit store.
    std::memcpy(s.data() + at, &v, 4);
}

} // namespace

TEST(SpuSnapshot, SizesAndAcceptedLengths) {
    reset();
    EXPECT_EQ(spu_snapshot_bytes(), 3316u);
    // The base section is 3312 bytes, and 24 private voice records of 131 bytes bring it to 6456.
    // Either form may be followed by a 4-byte phase word, which gives the four accepted lengths.
    for (uint32_t len : {3312u, 3316u, 6456u, 6460u})
        EXPECT_EQ(spu_snapshot_len_ok(len), 1) << len;
    for (uint32_t len : {0u, 3311u, 3313u, 3320u, 6459u, 6461u})
        EXPECT_EQ(spu_snapshot_len_ok(len), 0) << len;
}

TEST(SpuSnapshot, RoundTripRestoresTheSameState) {
    busy_spu();
    const std::vector<uint8_t> saved = snapshot();
    std::vector<int16_t> after_save(200);
    advance(768 * 100);
    spu_catch_up();
    spu_output_flush();
    advance(768 * 100);
    spu_catch_up();
    spu_output_pop(after_save.data(), 100);

    // The load happens 12,345 frames and 468 cycles later than the current time. It must tie the
    // saved phase to the new cycle count, or all that elapsed time would be rendered as owed
    // frames.
    set_cycles(psx_cycle_count + 12345 * 768 + (768 - 300)); // load 300 cycles into a frame
    ASSERT_EQ(spu_snapshot_read(saved.data(), static_cast<uint32_t>(saved.size())), 1);
    EXPECT_EQ(spu_output_available(), 0u);
    EXPECT_EQ(snapshot(), saved); // phase preserved: no frame owed yet
    advance(768 * 100);
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 100u);
}

TEST(SpuSnapshot, CorruptSectionsAreRefusedAndChangeNothing) {
    busy_spu();
    const std::vector<uint8_t> good = snapshot();
    struct Case {
        const char* what;
        size_t offset;
        uint32_t value;
        uint32_t width;
    };
    // Each case damages one field. The -1 shows that negative positions are refused too, and the
    // last case, at offset 3146, shows that every voice must be checked before the registers at
    // the front are applied.
    const Case cases[] = {
        {"bank 32", kVoice0 + 12, 32, 4},
        {"next bank 40", kVoice0 + 16, 40, 4},
        {"position 32", kVoice0 + kPositionOffset, 32, 4},
        {"position -1", kVoice0 + kPositionOffset, 0xFFFFFFFF, 4},
        {"phase 4", kVoice0 + kPhaseOffset, 4, 1},
        {"last voice bank", kVoice0 + 23 * 114 + 12, 99, 4},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bad = good;
        std::memcpy(bad.data() + c.offset, &c.value, c.width);
        // Change the registers too, which come first, so a partial load would show.
        bad[0] ^= 0xFF;
        EXPECT_EQ(spu_snapshot_read(bad.data(), static_cast<uint32_t>(bad.size())), 0) << c.what;
        EXPECT_EQ(snapshot(), good) << c.what;
    }
    EXPECT_EQ(spu_snapshot_read(good.data(), 3315), 0);
    EXPECT_EQ(spu_snapshot_read(nullptr, 3316), 0);
    EXPECT_EQ(snapshot(), good);
}

TEST(SpuSnapshot, PhaseWordIsReducedAndShortSectionsHaveNone) {
    busy_spu();
    std::vector<uint8_t> s = snapshot();
    // 1000 % 768 = 232, so the next frame is due after 536 cycles: 535 must render nothing and one
    // more must render exactly one frame.
    put_u32(s, 3312, 1000); // taken as 232
    ASSERT_EQ(spu_snapshot_read(s.data(), 3316), 1);
    SpuDebugInfo before;
    spu_debug_info(&before);
    advance(768 - 232 - 1);
    spu_catch_up();
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.render_frames, before.render_frames);
    advance(1);
    spu_catch_up();
    spu_debug_info(&info);
    EXPECT_EQ(info.render_frames, before.render_frames + 1);

    // Without a phase word the load starts at the beginning of a frame. Only then does the 768th
    // cycle complete one. Any leftover phase would have completed it during the first 767.
    ASSERT_EQ(spu_snapshot_read(s.data(), 3312), 1);
    advance(767);
    spu_catch_up();
    spu_debug_info(&before);
    advance(1);
    spu_catch_up();
    spu_debug_info(&info);
    EXPECT_EQ(info.render_frames, before.render_frames + 1);
}

TEST(SpuSnapshot, PrivateVoicesComeAndGoWithTheSection) {
    reset();
    const std::vector<uint8_t> plain = snapshot();
    const std::vector<uint8_t> blk = constant_block(0x00, 0x03, 0x2);
    // The bank is a single 16-byte ADPCM block.
    ASSERT_EQ(spu_register_sample_bank(3, blk.data(), 16), 1);
    const uint16_t regs[8] = {0x1000, 0x1000, 0x1000, 0, 0x000F, 0x1FC0, 0, 0};
    ASSERT_EQ(spu_private_voice_play(2, 3, regs, 2), 1);
    const std::vector<uint8_t> with_private = snapshot();
    ASSERT_EQ(with_private.size(), 6460u);

    // Loading a section without private voice records stops the private voice that is playing,
    // rather than leaving it untouched.
    ASSERT_EQ(spu_snapshot_read(plain.data(), 3316), 1);
    EXPECT_EQ(spu_snapshot_bytes(), 3316u);
    EXPECT_EQ(spu_private_voice_active(), 0u);
    ASSERT_EQ(spu_snapshot_read(with_private.data(), 6460), 1);
    EXPECT_EQ(spu_snapshot_bytes(), 6460u);
    EXPECT_EQ(spu_private_voice_active(), 1u << 2);

    std::vector<uint8_t> bad = with_private;
    // Private records start at 3312, ahead of the phase word. Byte 16 of record 2 holds the mode,
    // and 4 is refused with the current state kept.
    bad[3312 + 2 * 131 + 16] = 4; // mode 4
    EXPECT_EQ(spu_snapshot_read(bad.data(), 6460), 0);
    EXPECT_EQ(snapshot(), with_private);
}

TEST(SpuSnapshot, PartDigestsCoverTheThreeRanges) {
    busy_spu();
    uint32_t d[3];
    spu_snapshot_part_digests(d);
    const std::vector<uint8_t> s = snapshot();
    // The digests are standard CRC-32, started at all ones and inverted at the end. The ranges are
    // the registers, the 24 voice records (24 * 114 = 2736) and the remaining 68 bytes including
    // the phase word, 3316 in total.
    EXPECT_EQ(d[0], ~crc32_update(0xFFFFFFFFu, s.data(), 512));
    EXPECT_EQ(d[1], ~crc32_update(0xFFFFFFFFu, s.data() + 512, 2736));
    EXPECT_EQ(d[2], ~crc32_update(0xFFFFFFFFu, s.data() + 3248, 68));
}

TEST(SpuCdSnapshot, SectionsRoundTripAndBadOnesAreRefused) {
    reset();
    std::vector<int16_t> frames(20);
    for (int i = 0; i < 20; ++i)
        frames[i] = static_cast<int16_t>(i * 7);
    spu_cd_audio_push(frames.data(), 10);
    std::vector<uint8_t> s(spu_cd_snapshot_bytes());
    // A 4-byte count plus 10 frames of 4 bytes each.
    ASSERT_EQ(s.size(), 44u);
    spu_cd_snapshot_write(s.data());
    // Emptying the ring first makes sure that the frames found afterwards come from the section.
    spu_cd_audio_reset();
    ASSERT_EQ(spu_cd_snapshot_read(s.data(), 44), 1);
    EXPECT_EQ(spu_cd_frames_waiting(), 10u);
    std::vector<uint8_t> again(44);
    spu_cd_snapshot_write(again.data());
    EXPECT_EQ(again, s);

    // A count of zero is a valid section and empties the ring, replacing the ten frames rather
    // than adding to them.
    const uint8_t empty[4] = {0, 0, 0, 0};
    ASSERT_EQ(spu_cd_snapshot_read(empty, 4), 1);
    EXPECT_EQ(spu_cd_frames_waiting(), 0u);

    // A completely full ring must load as full and not be mistaken for an empty one.
    std::vector<uint8_t> full(4 + 4 * static_cast<size_t>(kSpuCdRingFrames));
    put_u32(full, 0, kSpuCdRingFrames);
    ASSERT_EQ(spu_cd_snapshot_read(full.data(), static_cast<uint32_t>(full.size())), 1);
    EXPECT_EQ(spu_cd_frames_waiting(), kSpuCdRingFrames);

    // The length has to match the count exactly, so 43 bytes for ten frames is refused. Three
    // bytes cannot even hold the count.
    EXPECT_EQ(spu_cd_snapshot_read(s.data(), 43), 0);
    EXPECT_EQ(spu_cd_snapshot_read(nullptr, 44), 0);
    EXPECT_EQ(spu_cd_snapshot_read(s.data(), 3), 0);
    std::vector<uint8_t> too_many(8);
    // The count is one above the ring's capacity, and 8 bytes hold only one frame, so this section
    // is invalid on both grounds.
    put_u32(too_many, 0, kSpuCdRingFrames + 1);
    EXPECT_EQ(spu_cd_snapshot_read(too_many.data(), 8), 0);
}
