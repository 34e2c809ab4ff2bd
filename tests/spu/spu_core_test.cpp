// Register file, render clock, transfers and the SPU interrupt.
#include "psx/core/psx_memory.h"
#include "psx/spu/audio_trace.h"
#include "psx/spu/spu.h"
#include "psx/spu/spu_debug.h"
#include "psx/spu/spu_rings.h"
#include "spu_test_util.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

using namespace spu_test;

namespace {

// Reports what has been rendered so far; the tests first bring rendering up to date with a
// register read or spu_catch_up.
uint64_t frames_rendered() {
    SpuDebugInfo info;
    spu_debug_info(&info);
    return info.render_frames;
}

// Counts records of kind 5, the SPU interrupt, among at most 64 fetched, so it is exact only while
// a test logs no more than that.
uint64_t irq_events() {
    std::vector<SpuEventRecord> ev(64);
    const uint64_t n = spu_event_get(ev.data(), ev.size());
    uint64_t count = 0;
    for (uint64_t i = 0; i < n; ++i)
        count += ev[i].kind == 5;
    return count;
}

} // namespace

TEST(SpuClock, RendersOnlyWholeFrames) {
    reset();
    advance(767);
    spu_read(kCtrl);
    EXPECT_EQ(frames_rendered(), 0u);
    advance(1);
    spu_read(kCtrl);
    EXPECT_EQ(frames_rendered(), 1u);
    // 564,480 cycles are 735 frames of 768; the 768 already spent are taken off.
    advance(564480 - 768);
    spu_catch_up();
    EXPECT_EQ(frames_rendered(), 735u);
    EXPECT_EQ(spu_output_available(), 735u);
}

TEST(SpuClock, TimeGoingBackwardsReanchors) {
    reset(10'000'000);
    // The clock moves back by 5,000,000 cycles. Nothing is rendered for that, and the next frames
    // are counted from the new time: 2,314 cycles give 3 frames and leave 10.
    set_cycles(5'000'000);
    spu_catch_up();
    EXPECT_EQ(frames_rendered(), 0u);
    advance(768 * 3 + 10);
    spu_catch_up();
    EXPECT_EQ(frames_rendered(), 3u);
}

// The control register is not written after reset, so bit 15 is clear. Time still yields 50 output
// frames, all zero, but the 100 CD frames stay queued.
TEST(SpuClock, DisabledSpuIsSilentAndLeavesCdFrames) {
    reset();
    const std::vector<int16_t> cd(200, 1000);
    spu_cd_audio_push(cd.data(), 100);
    spu_write(kMainVolL, 0x3FFF);
    advance(768 * 50);
    spu_catch_up();
    EXPECT_EQ(spu_cd_frames_waiting(), 100u);
    std::vector<int16_t> out(100);
    ASSERT_EQ(spu_output_pop(out.data(), 50), 50u);
    for (int16_t s : out)
        EXPECT_EQ(s, 0);
}

TEST(SpuRegisters, StoresReadsAndComputedRegisters) {
    reset();
    // The register entry takes the low half of its value (the bus splits a word write in two).
    spu_write(voice_reg(2, 4), 0xABCD1234);
    EXPECT_EQ(spu_read(voice_reg(2, 4)), 0x1234);
    EXPECT_EQ(spu_read(voice_reg(2, 6)), 0);
    for (uint32_t a : {0x1F801DA0u, 0x1F801DACu, 0x1F801DB4u, 0x1F801DBEu}) {
        spu_write(a, 0x5A5A);
        EXPECT_EQ(spu_read(a), 0x5A5A) << std::hex << a;
    }
    // Addresses that read 0 even after a write: the first three lie past the 24 current-volume
    // pairs, which end at 0x1F801E5F, and the last lies just below voice 0 at 0x1F801C00.
    for (uint32_t a : {0x1F801E60u, 0x1F801F00u, 0x1F801FFEu, 0x1F801BFEu}) {
        spu_write(a, 0x1111);
        EXPECT_EQ(spu_read(a), 0) << std::hex << a;
    }
    spu_write(kCtrl, 0x803F);
    EXPECT_EQ(spu_read(kStatus), 0x3F | 0x80);
    EXPECT_EQ(spu_ctrl_read(), 0x803F);
    // The current-volume registers read back twice the written value; voice 5's pair is at
    // 0x1F801E14.
    spu_write(kMainVolL, 0x1000);
    EXPECT_EQ(spu_read(0x1F801DB8), 0x2000);
    spu_write(voice_reg(5, 0), 0x0100);
    EXPECT_EQ(spu_read(0x1F801E00 + 4 * 5), 0x0200);
}

TEST(SpuRegisters, CaptureHalfFlipsStatusBit11Every256Frames) {
    reset();
    spu_write(kCtrl, 0x8000);
    bool bits[4];
    // Each bit is sampled before the advance, so the readings are at frames 0, 256, 512 and 768.
    for (bool& b : bits) {
        b = (spu_read(kStatus) & 0x800) != 0;
        advance(768 * 256);
    }
    EXPECT_FALSE(bits[0]);
    EXPECT_TRUE(bits[1]);
    EXPECT_FALSE(bits[2]);
    EXPECT_TRUE(bits[3]);
}

TEST(SpuTransfer, FifoAndDmaMoveWordsAndStopAtTheEnd) {
    reset();
    // The register counts in 8-byte units, so 0x100 is byte 0x800. The halfword and the word land
    // back to back as EF BE 44 33 22 11, which is why word reads from the start give 0x3344BEEF
    // and then 0x1122.
    spu_write(kTransferAddr, 0x100);
    spu_write(kFifo, 0xBEEF);
    spu_dma_write(0x11223344);
    uint8_t peek[6];
    ASSERT_EQ(spu_ram_peek(0x800, peek, 6), 6u);
    EXPECT_EQ(peek[0], 0xEF);
    EXPECT_EQ(peek[1], 0xBE);
    EXPECT_EQ(peek[2], 0x44);
    EXPECT_EQ(peek[5], 0x11);
    spu_write(kTransferAddr, 0x100);
    EXPECT_EQ(spu_dma_read(), 0x3344BEEFu);
    EXPECT_EQ(spu_dma_read(), 0x1122u);

    // A word that would pass the end of sound RAM is neither written nor read, and the address
    // wraps past the start.
    spu_write(kTransferAddr, 0xFFFF);
    for (int i = 0; i < 3; ++i)
        spu_write(kFifo, 0x7777); // transfer address now 0x7FFFE
    // Only two bytes are left at 0x7FFFE, so the word is dropped whole, yet the address still
    // moves on by four and wraps to 2, where the next word lands.
    spu_dma_write(0xAAAAAAAA);
    EXPECT_EQ(spu_get_ram()[0x7FFFE], 0x00);
    EXPECT_EQ(spu_get_ram()[0x7FFFC], 0x77);
    spu_dma_write(0xCAFEF00D);
    uint32_t word = 0;
    spu_ram_peek(2, &word, 4);
    EXPECT_EQ(word, 0xCAFEF00Du);
    spu_write(kTransferAddr, 0xFFFF);
    for (int i = 0; i < 3; ++i)
        spu_write(kFifo, 0x7777);
    EXPECT_EQ(spu_dma_read(), 0u);
    EXPECT_EQ(spu_dma_read(), 0xCAFEF00Du);

    uint8_t tail[16];
    EXPECT_EQ(spu_ram_peek(0x7FFFC, tail, 16), 4u);
    EXPECT_EQ(spu_ram_peek(0x80000, tail, 16), 0u);
    EXPECT_EQ(spu_ram_peek(0, nullptr, 16), 0u);
    EXPECT_EQ(spu_get_ram_bytes(), 0x80000u);
}

TEST(SpuIrq, FiresOncePerArming) {
    reset();
    spu_write(kIrqAddr, 0x200);
    spu_write(kCtrl, 0x8040);
    // 0x1FF is byte 0xFF8, and 16 halfwords run to 0x1017, crossing the interrupt address 0x1000.
    // The second pass adds no event because status bit 6 is still set.
    spu_write(kTransferAddr, 0x1FF);
    for (int i = 0; i < 16; ++i)
        spu_write(kFifo, 0x1234); // passes 0x1000..0x1007 twice over
    spu_write(kTransferAddr, 0x1FF);
    for (int i = 0; i < 16; ++i)
        spu_write(kFifo, 0x1234);
    EXPECT_EQ(irq_events(), 1u);
    EXPECT_NE(spu_read(kStatus) & 0x40, 0);

    // Acknowledging (bit 6 written 0) re-arms it.
    spu_write(kCtrl, 0x8000);
    EXPECT_EQ(spu_read(kStatus) & 0x40, 0);
    spu_write(kCtrl, 0x8040);
    spu_write(kTransferAddr, 0x1FF);
    // The words go to 0xFF8, 0xFFC and 0x1000; the third one raises the interrupt. The event holds
    // 0xFF as its voice, since a transfer and not a voice caused it.
    spu_dma_write(0);
    spu_dma_write(0);
    spu_dma_write(0);
    EXPECT_EQ(irq_events(), 2u);
    SpuEventRecord last;
    spu_event_get(&last, 1);
    EXPECT_EQ(last.kind, 5);
    EXPECT_EQ(last.voice, 0xFF);
    EXPECT_EQ(last.address, 0x1000u);
}

TEST(SpuIrq, TransferAddressEqualToIrqAddressRaises) {
    reset();
    // i_stat is a global, cleared so that bit 9 can come only from this test.
    i_stat = 0;
    spu_write(kIrqAddr, 0x345);
    spu_write(kCtrl, 0x8040);
    spu_write(kTransferAddr, 0x344);
    EXPECT_EQ(irq_events(), 0u);
    EXPECT_EQ(i_stat, 0u);
    spu_write(kTransferAddr, 0x345);
    EXPECT_EQ(irq_events(), 1u);
    EXPECT_EQ(i_stat, 1u << 9); // interrupt line 9

    // Not while the SPU or its interrupt is disabled.
    reset();
    spu_write(kIrqAddr, 0x345);
    // Interrupt enable (bit 6) is set but SPU enable (bit 15) is not.
    spu_write(kCtrl, 0x0040);
    spu_write(kTransferAddr, 0x345);
    EXPECT_EQ(irq_events(), 0u);
}

TEST(SpuMeters, TakeNoLevelsUntilArmed) {
    ASSERT_FALSE(audio_levels_armed()) << "no debug server listens and no audio device opened";
    reset();
    // 560 samples at one per frame run out before the 1,000 frames rendered below, so the voice
    // has to loop to keep sounding.
    upload(0x1000, encode_adpcm(std::vector<int16_t>(56 * 10, 4000), true));
    spu_write(kMainVolL, 0x3FFF);
    spu_write(kMainVolR, 0x3FFF);
    spu_write(voice_reg(0, 0), 0x3FFF);
    spu_write(voice_reg(0, 2), 0x3FFF);
    spu_write(voice_reg(0, 4), 0x1000);
    spu_write(voice_reg(0, 6), 0x1000 / 8);
    spu_write(voice_reg(0, 8), 0x000F);
    spu_write(voice_reg(0, 10), 0x1FC0);
    spu_write(kCtrl, 0xC000);
    spu_write(kKonLo, 1);
    const auto render = [] {
        advance(768 * 500);
        spu_catch_up();
        spu_output_flush();
    };
    const auto levels = [] {
        SpuDebugInfo spu;
        spu_debug_info(&spu);
        AudioTraceStats taps;
        audio_trace_get_stats(&taps);
        return std::tuple{spu.render_frames,     spu.nonzero_frames,     spu.peak,
                          taps.frames[0],        taps.nonzero_frames[0], taps.peak[0],
                          taps.nonzero_frames[3]};
    };
    // The trace counters are compared as differences, whereas the SPU's own start from zero after
    // reset.
    const auto taps_before = levels();
    render();
    const auto [frames, nonzero, peak, tap_frames, tap_nonzero, tap_peak, voices_nonzero] =
        levels();
    EXPECT_EQ(frames, 500u) << "the frames are counted";
    EXPECT_EQ(tap_frames, std::get<3>(taps_before) + 500);
    EXPECT_EQ(std::tuple(nonzero, peak, tap_nonzero, tap_peak, voices_nonzero),
              std::tuple(0u, 0, std::get<4>(taps_before), std::get<5>(taps_before),
                         std::get<6>(taps_before)))
        << "but no level is taken";

    audio_levels_arm();
    EXPECT_TRUE(audio_levels_armed());
    render();
    const auto [frames2, nonzero2, peak2, tap_frames2, tap_nonzero2, tap_peak2, voices_nonzero2] =
        levels();
    EXPECT_EQ(frames2, 1000u);
    EXPECT_EQ(tap_frames2, tap_frames + 500);
    EXPECT_GT(nonzero2, 400u) << "the voice sounds through the block once the meters are armed";
    EXPECT_GT(peak2, 1000);
    EXPECT_EQ(tap_nonzero2 - tap_nonzero, nonzero2) << "tap 0 sees the output the SPU metered";
    EXPECT_EQ(tap_peak2, peak2);
    EXPECT_EQ(voices_nonzero2 - voices_nonzero, 500u)
        << "the voices-only mix sounds at every frame";
}
