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

int s_gate = 0;
int gate() {
    return s_gate;
}

} // namespace

TEST(SpuCdRing, OversizedPushKeepsTheNewestFrames) {
    reset();
    std::vector<int16_t> frames(400000 * 2);
    for (size_t i = 0; i < 400000; ++i)
        frames[i * 2] = frames[i * 2 + 1] = static_cast<int16_t>(i);
    spu_cd_audio_push(frames.data(), 400000);
    EXPECT_EQ(spu_cd_frames_waiting(), kSpuCdRingFrames);
    EXPECT_EQ(spu_cd_overflow_frames(), 47200u);
    std::vector<uint8_t> snap(spu_cd_snapshot_bytes());
    spu_cd_snapshot_write(snap.data());
    int16_t first;
    std::memcpy(&first, snap.data() + 4, 2);
    EXPECT_EQ(first, static_cast<int16_t>(47200));

    // A push into a nearly full ring drops the oldest waiting frames.
    spu_cd_audio_push(frames.data(), 10);
    EXPECT_EQ(spu_cd_overflow_frames(), 47210u);
    EXPECT_EQ(spu_cd_push_frames(), 352810u);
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
    advance(768 * 12);
    spu_catch_up();
    EXPECT_EQ(spu_cd_frames_waiting(), 0u);
    EXPECT_EQ(spu_cd_underflow_frames(), 0u); // only counted while CD audio is enabled
    std::vector<int16_t> out(24);
    spu_output_pop(out.data(), 12);
    for (int16_t s : out)
        EXPECT_EQ(s, 0);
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
    const uint64_t drops = spu_output_overflow_drops();
    advance(768 * 100);
    spu_catch_up();
    EXPECT_EQ(spu_output_available(), kSpuOutRingFrames);
    EXPECT_EQ(spu_output_overflow_drops(), drops + 100);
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
