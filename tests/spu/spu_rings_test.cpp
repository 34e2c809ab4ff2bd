// The CD input ring, the output ring and the output gate.
#include "psx/spu/spu.h"
#include "psx/spu/spu_debug.h"
#include "psx/spu/spu_rings.h"
#include "psx/spu/spu_snapshot.h"
#include "spu_test_util.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace spu_test;

namespace {

// The gate callback takes no arguments, so a test sets its answer through this variable. While it
// is nonzero a catch-up renders frames but pushes none of them to the output ring.
int s_gate = 0;
int gate() {
    return s_gate;
}

} // namespace

TEST(SpuCdRing, OversizedPushKeepsTheNewestFrames) {
    reset();
    // The 400,000 frames exceed the ring's 352,800, so the first 47,200 have to go. Each frame
    // carries its own index, cut to 16 bits, which tells the survivors apart.
    std::vector<int16_t> frames(400000 * 2);
    for (size_t i = 0; i < 400000; ++i)
        frames[i * 2] = frames[i * 2 + 1] = static_cast<int16_t>(i);
    spu_cd_audio_push(frames.data(), 400000);
    EXPECT_EQ(spu_cd_frames_waiting(), kSpuCdRingFrames);
    EXPECT_EQ(spu_cd_overflow_frames(), 47200u);
    std::vector<uint8_t> snap(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(snap.data());
    int16_t first;
    // The section opens with a 4-byte frame count, so the oldest waiting frame's left sample sits
    // at offset 4. Index 47200 is stored as -18336, hence the same cast on the expected value.
    std::memcpy(&first, snap.data() + 4, 2);
    EXPECT_EQ(first, static_cast<int16_t>(47200));

    // A push into a nearly full ring drops the oldest waiting frames.
    spu_cd_audio_push(frames.data(), 10);
    EXPECT_EQ(spu_cd_overflow_frames(), 47210u);
    // Only frames that entered the ring count as pushed: 352,800 from the first call plus these
    // 10. The skipped 47,200 show up in the overflow count alone.
    EXPECT_EQ(spu_cd_push_frames(), 352810u);
    // A null source or a zero count must leave the counters as they were.
    spu_cd_audio_push(nullptr, 5);
    spu_cd_audio_push(frames.data(), 0);
    EXPECT_EQ(spu_cd_push_frames(), 352810u);
}

TEST(SpuCdRing, DisabledCdInputIsConsumedCapturedAndNotHeard) {
    reset();
    std::vector<int16_t> cd(20);
    for (int i = 0; i < 10; ++i) {
        cd[i * 2] = static_cast<int16_t>(100 + i);
        cd[i * 2 + 1] = static_cast<int16_t>(-100 - i);
    }
    spu_cd_audio_push(cd.data(), 10);
    spu_write(kMainVolL, 0x3FFF);
    spu_write(kMainVolR, 0x3FFF);
    spu_write(0x1F801DB0, 0x7FFF);
    spu_write(0x1F801DB2, 0x7FFF);
    spu_write(kCtrl, 0x8000); // CD audio bit clear
    spu_output_flush();
    // Twelve frames are rendered for ten pushed, so the ring runs dry two frames before the end.
    advance(768 * 12);
    spu_catch_up();
    EXPECT_EQ(spu_cd_frames_waiting(), 0u);
    EXPECT_EQ(spu_cd_underflow_frames(), 0u); // only counted while CD audio is enabled
    std::vector<int16_t> out(24);
    spu_output_pop(out.data(), 12);
    for (int16_t s : out)
        EXPECT_EQ(s, 0);
    // CD left is captured from byte 0 of sound RAM and right from 0x400. The exact input values
    // are expected, so capture comes before the CD volume: 100 scaled by 0x7FFF/0x8000 would
    // truncate to 99.
    int16_t left[10], right[10];
    spu_ram_peek(0, left, sizeof(left));
    spu_ram_peek(0x400, right, sizeof(right));
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(left[i], 100 + i);
        EXPECT_EQ(right[i], -100 - i);
    }

    // Enabled, the frames are heard and an empty ring counts underflows.
    spu_write(kCtrl, 0x8001);
    spu_cd_audio_push(cd.data(), 10);
    advance(768 * 12);
    spu_catch_up();
    spu_output_pop(out.data(), 12);
    EXPECT_NE(out[0], 0);
    EXPECT_EQ(spu_cd_underflow_frames(), 2u);
}

TEST(SpuOutputRing, OverflowDropsTheOldestAndPopClips) {
    reset();
    spu_write(kCtrl, 0x8000);
    advance(768ull * kSpuOutRingFrames);
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), kSpuOutRingFrames);
    // Drops are compared with this baseline, so the result does not depend on what filling the
    // ring added to the counter.
    const uint64_t drops = spu_output_overflow_drops();
    advance(768 * 100);
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), kSpuOutRingFrames);
    EXPECT_EQ(spu_output_overflow_drops(), drops + 100);
    // Leaves five frames waiting, so a request for 100 is clipped to 5 and the next one returns 0
    // without blocking.
    spu_output_drop(kSpuOutRingFrames - 5);
    std::vector<int16_t> out(200);
    EXPECT_EQ(spu_output_pop(out.data(), 100), 5u);
    EXPECT_EQ(spu_output_pop(out.data(), 100), 0u);
}

TEST(SpuOutputRing, SuppressedCatchUpRendersWithoutPushing) {
    reset();
    spu_write(kCtrl, 0x8000);
    spu_set_output_gate(gate);
    s_gate = 1;
    advance(768 * 50);
    // The catch-up has to run while the gate is still set, because that is when the 50 owed frames
    // are rendered. They count as rendered and are not delivered later, so only the next 5 reach
    // the ring.
    spu_catch_up();
    SpuDebugInfo info;
    spu_debug_info(&info);
    EXPECT_EQ(info.render_frames, 50u);
    EXPECT_EQ(spu_output_available(), 0u);
    s_gate = 0;
    advance(768 * 5);
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), 5u);
    spu_set_output_gate(nullptr);
}

namespace {

// Stamps every rendered frame with its number in the output chain.
uint32_t s_stamp = 0;
// The frame number is split over both channels because one 16-bit sample cannot count past 65,535.
// Frame 70000 becomes left 4464, right 1. The counter runs on across calls, so block sizes do not
// matter.
void stamp(int16_t* frames, int count) {
    for (int i = 0; i < count; ++i, ++s_stamp) {
        frames[i * 2] = static_cast<int16_t>(s_stamp & 0xFFFF);
        frames[i * 2 + 1] = static_cast<int16_t>(s_stamp >> 16);
    }
}

uint32_t stamp_of(const int16_t* frame) {
    // The left half goes through uint16_t first, otherwise a low half of 0x8000 or more would
    // sign-extend and overwrite the high half.
    return static_cast<uint16_t>(frame[0]) | (static_cast<uint32_t>(frame[1]) << 16);
}

} // namespace

TEST(SpuOutputRing, FramesAcrossTheRingEndComeOutInOrder) {
    reset();
    spu_write(kCtrl, 0x8000);
    spu_output_flush();
    s_stamp = 0;
    spu_set_pcm_overlay(stamp);
    const uint64_t drops = spu_output_overflow_drops();
    std::vector<int16_t> out(kSpuOutRingFrames * 2);
    // Rendered, popped part way, rendered again so that the pushes wrap around the ring's end,
    // then overfilled so that the oldest waiting frames are dropped.
    struct Step {
        uint32_t render;
        uint32_t pop;
        uint32_t first_popped;
        uint64_t dropped;
    };
    // The first step leaves frames 6000 to 9999 waiting, so the second pops 6000 to 19999 and
    // empties the ring. The third renders from 20000 and loses its 3000 oldest, so it starts at
    // 23000. The dropped column is a running total, not a count per step.
    const Step steps[] = {
        {10000, 6000, 0, 0},
        {10000, 14000, 6000, 0},
        {kSpuOutRingFrames + 3000, kSpuOutRingFrames, 20000 + 3000, 3000},
    };
    for (const Step& s : steps) {
        advance(768ull * s.render);
        spu_catch_up();
        ASSERT_EQ(spu_output_pop(out.data(), s.pop), s.pop);
        for (uint32_t i = 0; i < s.pop; ++i)
            ASSERT_EQ(stamp_of(&out[i * 2]), s.first_popped + i) << i;
        EXPECT_EQ(spu_output_overflow_drops(), drops + s.dropped);
    }
    EXPECT_EQ(spu_output_available(), 0u);
    spu_set_pcm_overlay(nullptr);
}

TEST(SpuCdRing, FramesAcrossTheRingEndAreCapturedInOrder) {
    reset();
    spu_write(kCtrl, 0x8000); // consumed and captured, not heard
    // Pushing and consuming this many silent frames leaves the ring empty with both positions 100
    // frames before its end. The next 300 frames then split into 100 before the end and 200 after
    // it.
    std::vector<int16_t> frames((kSpuCdRingFrames - 100) * 2, 0);
    spu_cd_audio_push(frames.data(), static_cast<int>(kSpuCdRingFrames - 100));
    advance(768ull * (kSpuCdRingFrames - 100));
    spu_catch_up();
    ASSERT_EQ(spu_cd_frames_waiting(), 0u);

    // 300 frames written across the ring's end and read back across it.
    constexpr uint32_t kRamp = 300;
    frames.assign(kRamp * 2, 0);
    for (uint32_t i = 0; i < kRamp; ++i) {
        frames[i * 2] = static_cast<int16_t>(1000 + i);
        frames[i * 2 + 1] = static_cast<int16_t>(-1000 - static_cast<int32_t>(i));
    }
    spu_cd_audio_push(frames.data(), kRamp);
    advance(768ull * kRamp);
    spu_catch_up();
    EXPECT_EQ(spu_cd_frames_waiting(), 0u);
    EXPECT_EQ(spu_cd_underflow_frames(), 0u);
    // The capture buffers hold the last 512 frames, one 16-bit word per frame.
    int16_t left[512], right[512];
    spu_ram_peek(0x000, left, sizeof(left));
    spu_ram_peek(0x400, right, sizeof(right));
    const uint32_t total = kSpuCdRingFrames - 100 + kRamp;
    for (uint32_t i = 0; i < kRamp; ++i) {
        // One slot is captured per frame since the reset, modulo 512. The ramp starts at 352,700 %
        // 512 = 444, passes slot 511 at i = 67 and ends in slot 231, so the capture buffer wraps
        // as well.
        const uint32_t slot = (total - kRamp + i) % 512;
        ASSERT_EQ(left[slot], 1000 + static_cast<int32_t>(i)) << i;
        ASSERT_EQ(right[slot], -1000 - static_cast<int32_t>(i)) << i;
    }

    // Enabled, each frame the empty ring cannot give is one underflow.
    spu_write(kCtrl, 0x8001);
    advance(768ull * 7);
    spu_catch_up();
    EXPECT_EQ(spu_cd_underflow_frames(), 7u);
}
